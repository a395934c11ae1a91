#pragma once
// Resources compiled into the library, found by type and number.
//
// The Windows build found its resources in the module by type and integer
// name; here the data are byte arrays in the library itself, which the code
// that embeds them announces once with addResource.
#include <cstddef>
#include <cstdint>

namespace platform {

struct ResourceData {
  const uint8_t* data = nullptr;
  size_t size = 0;
};

// Makes the bytes findable under type and id; they must stay valid for the
// whole process. A second entry for the same type and id replaces the first.
void addResource(const char* type, int32_t id, const uint8_t* data, size_t size);
// The resource of that type (compared exactly) and id; false when there is none.
bool findResource(const char* type, int32_t id, ResourceData* out);

}  // namespace platform
