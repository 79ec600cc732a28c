#include <cstdio>

int main() {
  std::fputs("-------------------------------------------------------------------------------\n", stdout);
  std::printf("RSQ/KPL %s Driver initialisation\n", "DAD_AVAZ V7.02e");
  return 0;
}
