# callfeatures(p, q, k, keep): calls features(p, q) with k as the first
# argument on the stack and keep in %rbx; returns the output (left in %rdi)
# in %rax and %rbx after the call in %rdx.
	.text
	.globl callfeatures
	.type callfeatures,@function
callfeatures:
	pushq %rbx
	movq %rcx,%rbx
	subq $8,%rsp
	pushq %rdx
	call features
	addq $16,%rsp
	movq %rdi,%rax
	movq %rbx,%rdx
	popq %rbx
	ret
	.size callfeatures,.-callfeatures
	.section .note.GNU-stack,"",@progbits
