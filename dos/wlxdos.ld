/* The DOS extractor's one segment: the program segment prefix at offset 0,
   the load image (code, constants, data) from 0x100, then the zeroed data
   and the stack. The image is what the MZ header declares. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* The deepest run measured (by painting the stack) took 828 bytes; the rest
   is for interrupts, which run on it. */
__stack_size = 0x800;

SECTIONS {
    . = 0x100;
    .text : {
        *(.startup)
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __image_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        __bss_end = .;
    }
    . = ALIGN(16);
    __stack_bottom = .;
    . += __stack_size;
    __stack_top = .;
    __program_end = .;
    /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.debug*) }
}
