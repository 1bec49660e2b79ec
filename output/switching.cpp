// Placeholder: to be built.
#include "output/switching.h"

namespace fluvert {

void vkl(Core&) {}
void otkl(Core&) {}
void vkl2(Core&) {}
void otkl2(Core&) {}
void Timer7_tick(Core&) {}

}  // namespace fluvert
