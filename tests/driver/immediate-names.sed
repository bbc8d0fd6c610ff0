/^:$/i call f:#f:asm/call #f
