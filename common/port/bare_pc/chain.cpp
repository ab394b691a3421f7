// The boot floppy's "all nine" entry loads one program as the kernel and
// the others as its multiboot modules. At its end a program boots the first
// module in its place, passing on the rest, so that the nine run one after
// another with nothing but this port's own code.
//
// The modules move to the top of memory first, out of the way of the next
// kernel's image and BSS; a short routine copied to low memory then copies
// the next kernel's segments to their addresses (over the running one) and
// enters it as a multiboot loader would.

#include "pc.h"

#include <cstring>

namespace {

struct multiboot_information {
    std::uint32_t flags;
    std::uint32_t memory_lower;
    std::uint32_t memory_upper;
    std::uint32_t boot_device;
    std::uint32_t command_line;
    std::uint32_t module_count;
    std::uint32_t modules;
};

struct module {
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t command_line;
    std::uint32_t reserved;
};

struct elf_header {
    unsigned char identity[16];
    std::uint16_t type;
    std::uint16_t machine;
    std::uint32_t version;
    std::uint32_t entry;
    std::uint32_t program_headers;
    std::uint32_t section_headers;
    std::uint32_t flags;
    std::uint16_t header_size;
    std::uint16_t program_header_size;
    std::uint16_t program_header_count;
};

struct program_header {
    std::uint32_t type;
    std::uint32_t offset;
    std::uint32_t virtual_address;
    std::uint32_t physical_address;
    std::uint32_t file_size;
    std::uint32_t memory_size;
    std::uint32_t flags;
    std::uint32_t alignment;
};

constexpr std::uint32_t memory_known = 1u << 0;
constexpr std::uint32_t modules_known = 1u << 3;
constexpr std::uint32_t loadable = 1;

// Low memory that no program uses: the routine, the next kernel's
// multiboot information, and the table of its segments.
constexpr std::uint32_t routine_address = 0x8000;
constexpr std::uint32_t information_address = 0x9000;
constexpr std::uint32_t modules_address = 0x9100;
constexpr std::uint32_t strings_address = 0x9400;
constexpr std::uint32_t entry_address = 0x97F8;
constexpr std::uint32_t segments_address = 0x9800;
constexpr int segment_limit = 16;

struct segment_copy {
    std::uint32_t destination;
    std::uint32_t source;
    std::uint32_t file_size;
    std::uint32_t memory_size;
};

template <typename T>
T* at(std::uint32_t address)
{
    return reinterpret_cast<T*>(address);
}

std::uint32_t page_rounded(std::uint32_t size)
{
    return (size + 0xFFFu) & ~0xFFFu;
}

[[noreturn]] void give_up(const char* why)
{
    pc::write_screen(why, std::strlen(why));
    pc::write_serial(why, std::strlen(why));
    pc::end(1);
}

}  // namespace

extern "C" {
std::uint32_t synthbench_multiboot_information = 0;
extern const char synthbench_next_kernel[];
extern const char synthbench_next_kernel_end[];
}

// Uses only registers, the table at 0x9800 and a stack below 0x8000.
__asm__(".section .rodata\n"
        "synthbench_next_kernel:\n"
        "    movl $0x7FF0, %esp\n"
        "    movl $0x9800, %ebx\n"
        "    movl (%ebx), %edx\n"
        "    addl $4, %ebx\n"
        "1:  testl %edx, %edx\n"
        "    jz 2f\n"
        "    movl 0(%ebx), %edi\n"
        "    movl 4(%ebx), %esi\n"
        "    movl 8(%ebx), %ecx\n"
        "    rep movsb\n"
        "    movl 12(%ebx), %ecx\n"
        "    subl 8(%ebx), %ecx\n"
        "    xorl %eax, %eax\n"
        "    rep stosb\n"
        "    addl $16, %ebx\n"
        "    decl %edx\n"
        "    jmp 1b\n"
        "2:  movl 0x97F8, %ecx\n"
        "    movl $0x2BADB002, %eax\n"
        "    movl $0x9000, %ebx\n"
        "    jmp *%ecx\n"
        "synthbench_next_kernel_end:\n"
        ".text\n");

void pc::boot_next_module()
{
    if (synthbench_multiboot_information == 0)
        return;
    const auto& information = *at<const multiboot_information>(synthbench_multiboot_information);
    // Once only: a failure below ends the program, which must then halt.
    synthbench_multiboot_information = 0;
    if ((information.flags & modules_known) == 0 || (information.flags & memory_known) == 0 ||
        information.module_count == 0)
        return;
    const std::uint32_t count = information.module_count;
    if (count > 16)
        give_up("error: more than 16 modules to boot\n");
    module modules[16];
    std::memcpy(modules, at<const module>(information.modules), count * sizeof(module));

    // The command lines first, to low memory, before anything moves.
    auto next_information = at<multiboot_information>(information_address);
    auto next_modules = at<module>(modules_address);
    std::uint32_t strings = strings_address;
    std::uint32_t command_lines[16];
    for (std::uint32_t i = 0; i < count; ++i) {
        const char* text = modules[i].command_line != 0 ? at<const char>(modules[i].command_line) : "";
        const std::size_t length = std::strlen(text) + 1;
        if (strings + length > entry_address)
            give_up("error: the modules' command lines are too long\n");
        std::memmove(at<char>(strings), text, length);
        command_lines[i] = strings;
        strings += static_cast<std::uint32_t>(length);
    }

    // Then the modules, to the top of memory, the last first: each moves up.
    const std::uint32_t memory_end = 0x100000u + information.memory_upper * 1024u;
    std::uint32_t total = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        total += page_rounded(modules[i].end - modules[i].start);
    std::uint32_t destination = memory_end;
    for (std::uint32_t i = count; i > 0; --i) {
        module& moving = modules[i - 1];
        const std::uint32_t size = moving.end - moving.start;
        destination -= page_rounded(size);
        if (destination < moving.start)
            give_up("error: too little memory to move the modules\n");
        std::memmove(at<char>(destination), at<const char>(moving.start), size);
        moving.end = destination + size;
        moving.start = destination;
    }
    const std::uint32_t modules_bottom = memory_end - total;

    const module& next = modules[0];
    const auto& header = *at<const elf_header>(next.start);
    if (std::memcmp(header.identity, "\x7f" "ELF", 4) != 0 || header.program_header_count > segment_limit)
        give_up("error: the next module is no 32-bit ELF kernel\n");
    auto segments = at<segment_copy>(segments_address + 4);
    std::uint32_t segment_count = 0;
    for (std::uint32_t i = 0; i < header.program_header_count; ++i) {
        const auto& segment =
            *at<const program_header>(next.start + header.program_headers + i * header.program_header_size);
        if (segment.type != loadable || segment.memory_size == 0)
            continue;
        if (segment.physical_address + segment.memory_size > modules_bottom)
            give_up("error: the next kernel does not fit below the modules\n");
        segments[segment_count++] =
            segment_copy{segment.physical_address, next.start + segment.offset, segment.file_size, segment.memory_size};
    }
    *at<std::uint32_t>(segments_address) = segment_count;
    *at<std::uint32_t>(entry_address) = header.entry;

    *next_information = multiboot_information{memory_known | (1u << 2) | modules_known, information.memory_lower,
                                              information.memory_upper, 0, command_lines[0], count - 1,
                                              modules_address};
    for (std::uint32_t i = 1; i < count; ++i)
        next_modules[i - 1] = module{modules[i].start, modules[i].end, command_lines[i], 0};

    std::memcpy(at<char>(routine_address), synthbench_next_kernel,
                static_cast<std::size_t>(synthbench_next_kernel_end - synthbench_next_kernel));
    __asm__ volatile("cli\n\tjmp *%0" : : "r"(routine_address) : "memory");
    __builtin_unreachable();
}
