// Calls a generated routine the way an AAPCS64 caller would, with known
// values in every register the routine must preserve, and records what the
// registers hold when it returns.
//
//   uint64_t corla_tramp(void *fn, const uint64_t *regs, const uint64_t *stack,
//                        uint64_t nstack, uint64_t *state);
//
// regs[0..7] go to x0 to x7; stack[0..nstack-1] are the arguments passed on
// the stack, stack[0] at [sp] on entry to fn, and sp 16-byte aligned there.
// state:
//   [0..9]    in:  values for x19 to x28
//   [10]      in:  canary stored just above the stack arguments (and padding)
//   [11..20]  out: x19 to x28 after the call
//   [21..28]  out: x0 to x7 after the call
//   [29]      out: sp after the call minus sp before it (0 when balanced)
//   [30]      out: the canary word after the call
// The return value is x0 after the call.

	.text
	.p2align 2
	.globl corla_tramp
	.type corla_tramp,%function
corla_tramp:
	// frame: x29, x30; x19 to x28 at 16 to 95; state at 96; sp at the call at 104
	stp x29,x30,[sp,#-112]!
	mov x29,sp
	stp x19,x20,[sp,#16]
	stp x21,x22,[sp,#32]
	stp x23,x24,[sp,#48]
	stp x25,x26,[sp,#64]
	stp x27,x28,[sp,#80]
	str x4,[x29,#96]
	// the canary in the 16 bytes below the frame, then the arguments,
	// 8 * nstack bytes rounded up to 16
	ldr x9,[x4,#80]
	stp x9,xzr,[sp,#-16]!
	add x10,x3,#1
	lsr x10,x10,#1
	lsl x10,x10,#4
	sub sp,sp,x10
	mov x11,#0
1:	cmp x11,x3
	b.hs 2f
	ldr x12,[x2,x11,lsl #3]
	str x12,[sp,x11,lsl #3]
	add x11,x11,#1
	b 1b
2:	mov x12,sp
	str x12,[x29,#104]
	mov x16,x0
	mov x17,x1
	ldp x19,x20,[x4,#0]
	ldp x21,x22,[x4,#16]
	ldp x23,x24,[x4,#32]
	ldp x25,x26,[x4,#48]
	ldp x27,x28,[x4,#64]
	ldp x0,x1,[x17,#0]
	ldp x2,x3,[x17,#16]
	ldp x4,x5,[x17,#32]
	ldp x6,x7,[x17,#48]
	blr x16
	ldr x9,[x29,#96]
	stp x19,x20,[x9,#88]
	stp x21,x22,[x9,#104]
	stp x23,x24,[x9,#120]
	stp x25,x26,[x9,#136]
	stp x27,x28,[x9,#152]
	stp x0,x1,[x9,#168]
	stp x2,x3,[x9,#184]
	stp x4,x5,[x9,#200]
	stp x6,x7,[x9,#216]
	mov x10,sp
	ldr x11,[x29,#104]
	sub x10,x10,x11
	str x10,[x9,#232]
	ldr x10,[x29,#-16]
	str x10,[x9,#240]
	mov sp,x29
	ldp x19,x20,[sp,#16]
	ldp x21,x22,[sp,#32]
	ldp x23,x24,[sp,#48]
	ldp x25,x26,[sp,#64]
	ldp x27,x28,[sp,#80]
	ldp x29,x30,[sp],#112
	ret
	.size corla_tramp,.-corla_tramp
	.section .note.GNU-stack,"",%progbits
