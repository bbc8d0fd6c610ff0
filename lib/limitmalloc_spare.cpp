#include "limitmalloc.h"

// The slabs and spare blocks of limitmalloc_open and limitmalloc_close.
limitmalloc_sparelists limitmalloc_spare;
