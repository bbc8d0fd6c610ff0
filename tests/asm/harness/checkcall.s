# uint64_t checkcall(void *fn, const uint64_t args[8], uint64_t regs[7]):
# calls fn with args[0..5] in the argument registers and args[6], args[7] on
# the stack, and regs[0..5] in %rbx, %rbp, %r12 to %r15; then writes those six
# registers and %rdi back into regs, and returns %rax.
	.text
	.globl checkcall
	.type checkcall,@function
checkcall:
	pushq %rbx
	pushq %rbp
	pushq %r12
	pushq %r13
	pushq %r14
	pushq %r15
	pushq %rdx
	movq %rdi,%r11
	movq %rsi,%r10
	movq 0(%rdx),%rbx
	movq 8(%rdx),%rbp
	movq 16(%rdx),%r12
	movq 24(%rdx),%r13
	movq 32(%rdx),%r14
	movq 40(%rdx),%r15
	pushq 56(%r10)
	pushq 48(%r10)
	movq 0(%r10),%rdi
	movq 8(%r10),%rsi
	movq 16(%r10),%rdx
	movq 24(%r10),%rcx
	movq 32(%r10),%r8
	movq 40(%r10),%r9
	call *%r11
	addq $16,%rsp
	popq %r11
	movq %rbx,0(%r11)
	movq %rbp,8(%r11)
	movq %r12,16(%r11)
	movq %r13,24(%r11)
	movq %r14,32(%r11)
	movq %r15,40(%r11)
	movq %rdi,48(%r11)
	popq %r15
	popq %r14
	popq %r13
	popq %r12
	popq %rbp
	popq %rbx
	ret
	.size checkcall,.-checkcall
	.section .note.GNU-stack,"",@progbits
