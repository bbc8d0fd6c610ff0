/^:flag:less$/d
