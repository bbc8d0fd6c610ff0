# Routines that break the calling convention, each in one way, for the self
# test of the harness (gen.py selftest): each must be reported.
        .text
        .globl  st_good, st_rbx, st_rbp, st_r12, st_r15, st_x87, st_df
        .globl  st_canary, st_rsp, st_ret, st_block, st_output
        .globl  st_good_stack1, st_good_stack2, st_good_align1, st_good_align2
# the routines that keep every rule: the first argument, the last stack
# argument, and the stack pointer modulo 16 at the entry (8), with one and
# with two stack arguments
st_good:
        movq    %rdi, %rax
        ret
st_good_stack1:
        movq    8(%rsp), %rax
        ret
st_good_stack2:
        movq    16(%rsp), %rax
        ret
st_good_align1:
st_good_align2:
        movq    %rsp, %rax
        andq    $15, %rax
        ret
st_rbx:
        movq    %rdi, %rax
        movq    $1, %rbx
        ret
st_rbp:
        movq    %rdi, %rax
        incq    %rbp
        ret
st_r12:
        movq    %rdi, %rax
        xorq    %rsi, %r12
        ret
st_r15:
        movq    %rdi, %rax
        notq    %r15
        ret
st_x87:
        movq    %rdi, %rax
        fld1
        ret
st_df:
        movq    %rdi, %rax
        std
        ret
# overwrites the word above its (no) stack arguments
st_canary:
        movq    %rdi, %rax
        movq    $0, 8(%rsp)
        ret
# returns with the stack pointer 8 bytes too high
st_rsp:
        movq    %rdi, %rax
        popq    %r11
        addq    $8, %rsp
        jmp     *%r11
st_ret:
        leaq    1(%rdi), %rax
        ret
# the block is its first argument: changes its first word
st_block:
        movq    %rsi, %rax
        incq    (%rdi)
        ret
# its output leaves in %rdi: 1 more than the C equivalent's
st_output:
        movq    %rdi, %rax
        incq    %rdi
        ret
        .section .note.GNU-stack,"",@progbits
