// A program for the valgrind tests: with EXECUTE_EVEX it runs one AVX-512
// (EVEX-encoded) instruction, without it none.
int main()
{
#ifdef EXECUTE_EVEX
    asm volatile("vpxord %%zmm0, %%zmm0, %%zmm0" ::: "xmm0");
#endif
    return 0;
}
