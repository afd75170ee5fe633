// standin/resources.h — the resources built into a program (what a .rc file
// compiles into a Windows executable). cmake/embed_resource.cmake generates
// the definition of ModuleResources() for a program; without one the program
// has no resources and LoadIconA finds none.
#pragma once

namespace standin {

struct ModuleResource {
  unsigned id;
  const unsigned char* data;
  unsigned size;
};

// The program's resources and their number.
const ModuleResource* ModuleResources(unsigned* count);

}  // namespace standin
