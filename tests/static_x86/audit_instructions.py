#!/usr/bin/env python3
"""Audits linked x86 programs for instructions that a 486, or a 386 with a
387, does not have.

Every executable section of each program is disassembled with objdump. A
dynamically linked program runs its loader and libraries too, so they are
audited with it (found with ldd); a program for such a processor must be
static.

  audit_instructions.py [--objdump OBJDUMP] [--all] --processor {486,386} PROGRAM...

Prints one line per program, "clean" or the number of problems, followed by
the first ten (with --all, every one) as "  file: address <function>:
instruction", and exits 1 if any program is not clean.
"""
import argparse
import re
import subprocess
import sys

# Pentium and later: conditional moves (P6), FCOMI/FUCOMI (P6), CPUID and
# RDTSC (Pentium; CPUID also on late 486s, not all), CMPXCHG8B, the P6
# multi-byte NOP (0F 1F, shown as nopl/nopw) and the hint NOPs such as
# ENDBR32, SYSENTER/SYSEXIT, RDPMC, and the SSE-era fences, prefetches and
# state saves.
LATER_THAN_486 = re.compile(
    r"^(cmov\w*|fcmov\w*|f(u)?comip?|cpuid|rdtscp?|rdpmc|cmpxchg8b|cmpxchg16b|nop[lwq]|endbr(32|64)|sysenter|sysexit"
    r"|syscall|sysret|[lsm]fence|clflush\w*|prefetch\w*|movnti|fxsave\w*|fxrstor\w*|xsave\w*|xrstor\w*|ldmxcsr"
    r"|stmxcsr|emms|femms|maskmovq|popcnt|lzcnt|tzcnt|movbe|crc32)$"
)
# 486 additions that a 386 lacks.
LATER_THAN_386 = re.compile(r"^(bswap|cmpxchg|xadd|invd|wbinvd|invlpg)$")
# Any MMX, SSE or AVX register.
VECTOR_REGISTER = re.compile(r"%(mm[0-7]|[xyz]mm\d+|k[0-7])\b")

LINE = re.compile(r"^\s*([0-9a-f]+):\s+(?:(?:lock|rep[nz]?e?|data16|addr16|cs|ds|es|fs|gs|ss|notrack|bnd)\s+)*(\S+)\s*(.*)$")
FUNCTION = re.compile(r"^[0-9a-f]+ <(.+)>:$")


def offending_instructions(objdump, path, processor):
    listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", "-M", "att", path], capture_output=True,
                             text=True, check=True).stdout
    found = []
    function = "?"
    for line in listing.splitlines():
        start = FUNCTION.match(line)
        if start:
            function = start.group(1)
            continue
        instruction = LINE.match(line)
        if not instruction or instruction.group(2).startswith("("):
            continue
        address, mnemonic, operands = instruction.groups()
        mnemonic = mnemonic.lower()
        bad = LATER_THAN_486.match(mnemonic) or VECTOR_REGISTER.search(operands)
        if processor == "386" and LATER_THAN_386.match(mnemonic):
            bad = True
        if bad:
            found.append("%s <%s>: %s %s" % (address, function, mnemonic, operands.strip()))
    return found


def loaded_files(path):
    """The loader and libraries a dynamically linked program needs, or []."""
    headers = subprocess.run(["readelf", "-lW", path], capture_output=True, text=True, check=True).stdout
    if "INTERP" not in headers and "DYNAMIC" not in headers:
        return []
    libraries = subprocess.run(["ldd", path], capture_output=True, text=True).stdout
    files = []
    for line in libraries.splitlines():
        match = re.search(r"(?:=>\s*)?(/\S+)\s+\(0x", line)
        if match:
            files.append(match.group(1))
    return files


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("--all", action="store_true")
    parser.add_argument("--processor", choices=["486", "386"], required=True)
    parser.add_argument("programs", nargs="+")
    args = parser.parse_args()
    failed = False
    for program in args.programs:
        problems = []
        loaded = loaded_files(program)
        if loaded:
            problems.append("dynamically linked, with " + ", ".join(loaded))
        kinds = {}
        for path in [program] + loaded:
            for instruction in offending_instructions(args.objdump, path, args.processor):
                problems.append("%s: %s" % (path, instruction))
                mnemonic = instruction.split(": ", 1)[1].split()[0]
                kinds[mnemonic] = kinds.get(mnemonic, 0) + 1
        if problems:
            failed = True
            commonest = sorted(kinds.items(), key=lambda kind: (-kind[1], kind[0]))[:8]
            print("%s: %d problems (%s)" % (program, len(problems), ", ".join("%s %d" % k for k in commonest)))
            for problem in problems if args.all else problems[:10]:
                print("  " + problem)
        else:
            print("%s: clean for a %s" % (program, args.processor if args.processor == "486" else "386 with 387"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
