// Included before every source of the shipped program (-include): the
// std::string members each unit calls are instantiated in that unit.
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE 0
