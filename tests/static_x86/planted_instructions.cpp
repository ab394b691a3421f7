// A program that is never run: it holds one of each instruction the audit
// must find, so a test can prove that audit_instructions.py finds them all
// in a linked binary.

void planted()
{
    __asm__ volatile(
        // Pentium and later: never on a 486.
        "cmovne %%eax, %%ebx\n\t"
        "fcmovb %%st(1), %%st\n\t"
        "fcomi %%st(1), %%st\n\t"
        "fucomip %%st(1), %%st\n\t"
        "cpuid\n\t"
        "rdtsc\n\t"
        "movd %%eax, %%mm0\n\t"
        "addps %%xmm1, %%xmm0\n\t"
        "nopl 0(%%eax)\n\t"
        // 486 additions: never on a 386.
        "bswap %%eax\n\t"
        "lock cmpxchg %%ebx, (%%ecx)\n\t"
        "xadd %%eax, (%%ecx)\n\t"
        "invd\n\t"
        "wbinvd\n\t" ::
            : "eax", "ebx", "ecx", "edx", "memory");
}

int main()
{
    return 0;
}
