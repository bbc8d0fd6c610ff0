# Calls a generated routine the way a System V caller would, with known values
# in every register the routine must preserve, and records what the registers
# hold when it returns.
#
#   uint64_t corla_tramp(void *fn, const uint64_t *regs, const uint64_t *stack,
#                        uint64_t nstack, uint64_t *state);
#
# regs[0..5] go to %rdi, %rsi, %rdx, %rcx, %r8, %r9; stack[0..nstack-1] are the
# arguments passed on the stack, stack[0] at 8(%rsp) on entry to fn. state:
#   [0..5]    in:  values for %rbx, %rbp, %r12, %r13, %r14, %r15
#   [6]       in:  value for %rax (garbage the routine must not rely on)
#   [7]       in:  canary stored just above the stack arguments
#   [8..13]   out: %rbx, %rbp, %r12, %r13, %r14, %r15 after the call
#   [14..19]  out: %rdi, %rsi, %rdx, %rcx, %r8, %r9 after the call
#   [20]      out: %rsp after the call minus %rsp before it (0 when balanced)
#   [21]      out: the canary word after the call
#   [22]      out: the x87 status word after the call (TOP in bits 11-13)
#   [23]      out: the x87 tag word after the call (0xffff: stack empty)
#   [24]      out: the direction flag after the call (0: clear)
# The return value is %rax after the call.

        .text
        .globl  corla_tramp
        .type   corla_tramp, @function
corla_tramp:
        pushq   %rbp
        pushq   %rbx
        pushq   %r12
        pushq   %r13
        pushq   %r14
        pushq   %r15
        movq    %r8, tramp_state(%rip)
        movq    %rsp, tramp_base(%rip)
        # The canary, then padding so that %rsp is 16-byte aligned at the call
        # once the stack arguments are pushed.
        pushq   56(%r8)
        testq   $1, %rcx
        jz      1f
        subq    $8, %rsp
1:      testq   %rcx, %rcx
        jz      2f
        decq    %rcx
        pushq   (%rdx,%rcx,8)
        jmp     1b
2:      movq    %rsp, tramp_sp(%rip)
        movq    %rdi, %r11
        movq    %rsi, %rax
        movq    8(%rax), %rsi
        movq    16(%rax), %rdx
        movq    24(%rax), %rcx
        movq    32(%rax), %r8
        movq    40(%rax), %r9
        movq    0(%rax), %rdi
        movq    tramp_state(%rip), %rax
        movq    0(%rax), %rbx
        movq    8(%rax), %rbp
        movq    16(%rax), %r12
        movq    24(%rax), %r13
        movq    32(%rax), %r14
        movq    40(%rax), %r15
        movq    48(%rax), %rax
        call    *%r11
        movq    %rax, tramp_rax(%rip)
        movq    tramp_state(%rip), %rax
        movq    %rbx, 64(%rax)
        movq    %rbp, 72(%rax)
        movq    %r12, 80(%rax)
        movq    %r13, 88(%rax)
        movq    %r14, 96(%rax)
        movq    %r15, 104(%rax)
        movq    %rdi, 112(%rax)
        movq    %rsi, 120(%rax)
        movq    %rdx, 128(%rax)
        movq    %rcx, 136(%rax)
        movq    %r8, 144(%rax)
        movq    %r9, 152(%rax)
        movq    %rsp, %rcx
        subq    tramp_sp(%rip), %rcx
        movq    %rcx, 160(%rax)
        pushfq
        popq    %rcx
        shrq    $10, %rcx
        andq    $1, %rcx
        movq    %rcx, 192(%rax)
        cld
        movq    tramp_base(%rip), %rsp
        movq    -8(%rsp), %rcx
        movq    %rcx, 168(%rax)
        movq    $0, 176(%rax)
        fnstsw  176(%rax)
        # fnstenv masks the x87 exceptions; fldenv puts the environment back.
        subq    $32, %rsp
        fnstenv (%rsp)
        movzwl  8(%rsp), %ecx
        movq    %rcx, 184(%rax)
        fldenv  (%rsp)
        addq    $32, %rsp
        popq    %r15
        popq    %r14
        popq    %r13
        popq    %r12
        popq    %rbx
        popq    %rbp
        movq    tramp_rax(%rip), %rax
        ret
        .size   corla_tramp, .-corla_tramp

        .local  tramp_state, tramp_base, tramp_sp, tramp_rax
        .comm   tramp_state, 8, 8
        .comm   tramp_base, 8, 8
        .comm   tramp_sp, 8, 8
        .comm   tramp_rax, 8, 8
        .section .note.GNU-stack,"",@progbits
