// Start-up of the DOS program.
//
// The MZ header makes DOS start us with CS, DS, ES and SS all at the program
// segment prefix, so one segment holds the prefix (offset 0), the code and
// data (from 0x100) and the stack; the compiler's 32-bit offsets are offsets
// from it. Far blocks from DOS lie above it, at offsets up to about 640 KB:
// to reach them the data segments get a 4 GB limit ("flat limits") by a
// short trip into protected mode, after which every segment register holds
// the prefix again. Up to the processor check only 8086 instructions run.
        .code16
        .section .startup, "ax"
        .globl _start
_start:
        // A 386 or later: FLAGS bits 12-15 are stuck at 1 on an 8086 and
        // at 0 on a 286 in real mode.
        pushf
        pop     %ax
        mov     %ax, %cx
        and     $0x0FFF, %ax
        push    %ax
        popf
        pushf
        pop     %ax
        and     $0xF000, %ax
        cmp     $0xF000, %ax
        je      .Lno386
        or      $0xF000, %cx
        push    %cx
        popf
        pushf
        pop     %ax
        test    $0xF000, %ax
        jz      .Lno386
        // Real mode, not virtual 8086 mode under a memory manager: only
        // then can the segment limits be raised.
        smsw    %ax
        test    $1, %al
        jnz     .Lv86

        cld
        // The stack: the full ESP, since the compiler addresses through it.
        cli
        movl    $__stack_top, %esp
        sti
        // Clear the zero-initialised data.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xor     %al, %al
        rep stosb

        // Flat limits: the descriptor table's linear address is the prefix
        // segment times 16 plus its offset.
        xorl    %eax, %eax
        mov     %ds, %ax
        shll    $4, %eax
        addl    $flatGdt, %eax
        movl    %eax, flatGdtPointer + 2
        mov     %ds, %dx
        cli
        lgdtl   flatGdtPointer
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     1f
1:      mov     $8, %bx
        mov     %bx, %ds
        mov     %bx, %es
        mov     %bx, %fs
        mov     %bx, %gs
        mov     %bx, %ss
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     2f
2:      mov     %dx, %ds
        mov     %dx, %es
        mov     %dx, %fs
        mov     %dx, %gs
        mov     %dx, %ss
        sti

        mov     %dx, programSegment
        // Our Ctrl-C handler; DOS puts the previous one back at the end.
        mov     $0x2523, %ax
        mov     $breakHandler, %dx
        int     $0x21
        calll   dosProgramStart
        // dosProgramStart (run/main.cpp) never returns.

.Lno386:
        mov     $needs386, %dx
        jmp     .Lrefuse
.Lv86:
        mov     $needsRealMode, %dx
.Lrefuse:
        mov     $0x09, %ah
        int     $0x21
        mov     $0x4C02, %ax
        int     $0x21

// Ctrl-C (int 23h, called by DOS inside one of its calls, on our stack):
// the partial output file goes, then DOS ends the program as it would have.
breakHandler:
        mov     %cs, %ax
        mov     %ax, %ds
        mov     %ax, %es
        movl    interruptCleanup, %edx
        testl   %edx, %edx
        jz      1f
        mov     $0x41, %ah
        int     $0x21
1:      stc
        lret

needs386:
        .ascii  "This program needs a 386 or later.\r\n$"
needsRealMode:
        .ascii  "This program needs real mode: start it without a memory manager (EMM386).\r\n$"

        .section .data
        .p2align 3
flatGdt:
        .quad   0
        // Data, writable, present, base 0, limit 0xFFFFF pages: 4 GB.
        .byte   0xFF, 0xFF, 0x00, 0x00, 0x00, 0x92, 0x8F, 0x00
flatGdtPointer:
        .word   15
        .long   0
