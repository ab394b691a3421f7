"""Rates every node of a cluster with the suite's runner and names the
nodes that miss their class: launching on Slurm, gathering the results
directory, the verdicts, the report and the history."""
