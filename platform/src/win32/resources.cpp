// A program built without resources: the generated resource table of a
// program overrides this.
#include "standin/resources.h"

namespace standin {

__attribute__((weak)) const ModuleResource* ModuleResources(unsigned* count) {
  *count = 0;
  return nullptr;
}

}  // namespace standin
