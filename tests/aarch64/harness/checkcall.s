// uint64_t checkcall(void *fn, const uint64_t args[10], uint64_t regs[12]):
// calls fn with args[0..7] in x0 to x7 and args[8], args[9] on the stack, and
// regs[0..9] in x19 to x28; then writes those ten registers back into
// regs[0..9], x1 into regs[10] and how far sp moved across the call into
// regs[11], and returns x0.
	.text
	.p2align 2
	.globl checkcall
	.type checkcall,%function
checkcall:
	stp x29,x30,[sp,#-96]!
	mov x29,sp
	stp x19,x20,[sp,#16]
	stp x21,x22,[sp,#32]
	stp x23,x24,[sp,#48]
	stp x25,x26,[sp,#64]
	stp x27,x28,[sp,#80]
	sub sp,sp,#32
	str x2,[x29,#-16]
	mov x16,x0
	mov x17,x1
	ldp x9,x10,[x17,#64]
	stp x9,x10,[sp,#0]
	ldp x19,x20,[x2,#0]
	ldp x21,x22,[x2,#16]
	ldp x23,x24,[x2,#32]
	ldp x25,x26,[x2,#48]
	ldp x27,x28,[x2,#64]
	ldp x0,x1,[x17,#0]
	ldp x2,x3,[x17,#16]
	ldp x4,x5,[x17,#32]
	ldp x6,x7,[x17,#48]
	blr x16
	ldr x9,[x29,#-16]
	stp x19,x20,[x9,#0]
	stp x21,x22,[x9,#16]
	stp x23,x24,[x9,#32]
	stp x25,x26,[x9,#48]
	stp x27,x28,[x9,#64]
	str x1,[x9,#80]
	mov x10,sp
	sub x11,x29,#32
	sub x10,x10,x11
	str x10,[x9,#88]
	mov sp,x29
	ldp x19,x20,[sp,#16]
	ldp x21,x22,[sp,#32]
	ldp x23,x24,[sp,#48]
	ldp x25,x26,[sp,#64]
	ldp x27,x28,[sp,#80]
	ldp x29,x30,[sp],#96
	ret
	.size checkcall,.-checkcall
	.section .note.GNU-stack,"",%progbits
