// load_module: the loader over the module image compiled into the program.
#include <cstddef>
#include <cstdint>

#include "embedded.hpp"
#include "music/module.hpp"

bool load_module() {
  return load_module_image(module_image, static_cast<size_t>(module_image_size));
}
