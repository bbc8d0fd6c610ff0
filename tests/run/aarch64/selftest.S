// Routines for the harness's self test on AArch64: st_good and the
// st_good_* keep every rule of AAPCS64; each other breaks one.
	.text
	.p2align 2
	.macro routine name
	.globl \name
	.type \name,%function
\name:
	.endm

	routine st_good
	ret
	// the stack arguments at [sp] and [sp,#8]
	routine st_good_stack1
	ldr x0,[sp]
	ret
	routine st_good_stack2
	ldr x0,[sp,#8]
	ret
	routine st_x19
	add x19,x19,#1
	ret
	routine st_x24
	eor x24,x24,x0
	ret
	routine st_x28
	mov x28,x0
	ret
	// the canary lies 16 bytes above one stack argument and its padding
	routine st_canary
	str x0,[sp,#16]
	ret
	routine st_sp
	sub sp,sp,#16
	ret
	routine st_ret
	add x0,x0,#1
	ret
	routine st_block
	str xzr,[x1]
	mov x0,x1
	ret
	// returns nothing; outputs 1 and 2 are x0 and x1, the second is wrong
	routine st_output
	add x1,x1,#1
	ret
	.section .note.GNU-stack,"",%progbits
