// Accessor reading with every offset checked against the buffers: a damaged file fails, never reads out of bounds.
#include "engine/gltf/convert_internal.hpp"

#include <cstring>
#include <fmt/format.h>
#include <limits>

namespace engine::gltf_detail {
namespace {

// An unlisted type gives 0, which read_accessor then refuses as a mismatch with the component
// count asked for. VEC4 and MAT2 both hold four components, so a request for four accepts either.
int components_of(int type) {
  switch (type) {
  case TINYGLTF_TYPE_SCALAR:
    return 1;
  case TINYGLTF_TYPE_VEC2:
    return 2;
  case TINYGLTF_TYPE_VEC3:
    return 3;
  case TINYGLTF_TYPE_VEC4:
  case TINYGLTF_TYPE_MAT2:
    return 4;
  case TINYGLTF_TYPE_MAT3:
    return 9;
  case TINYGLTF_TYPE_MAT4:
    return 16;
  default:
    return 0;
  }
}

// Bytes taken by one component. 0 marks a type that cannot be read; read_accessor turns it into an
// error before it computes any element size from it.
int component_size(int ctype) {
  switch (ctype) {
  case TINYGLTF_COMPONENT_TYPE_BYTE:
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    return 1;
  case TINYGLTF_COMPONENT_TYPE_SHORT:
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
    return 2;
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
  case TINYGLTF_COMPONENT_TYPE_FLOAT:
    return 4;
  default:
    return 0;
  }
}

// Converts one component at `p`. The default branch serves FLOAT: read_accessor has already
// refused component types without a known size, so nothing else arrives there.
float read_float(const std::uint8_t* p, int ctype, bool normalized) {
  switch (ctype) {
  case TINYGLTF_COMPONENT_TYPE_BYTE: {
    const auto v = static_cast<std::int8_t>(*p);
    // The signed range has one more negative step than positive: -128 / 127 is about -1.008, so
    // the clamp brings it to -1, the same result as -127.
    return normalized ? std::max(static_cast<float>(v) / 127.0F, -1.0F) : static_cast<float>(v);
  }
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    return normalized ? static_cast<float>(*p) / 255.0F : static_cast<float>(*p);
  case TINYGLTF_COMPONENT_TYPE_SHORT: {
    std::int16_t v = 0;
    // Offsets and strides come from the file, so `p` need not be aligned for a wider type. Copying
    // the bytes avoids a misaligned load.
    std::memcpy(&v, p, 2);
    return normalized ? std::max(static_cast<float>(v) / 32767.0F, -1.0F) : static_cast<float>(v);
  }
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
    std::uint16_t v = 0;
    std::memcpy(&v, p, 2);
    return normalized ? static_cast<float>(v) / 65535.0F : static_cast<float>(v);
  }
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    // The division runs in double because a float cannot hold 4294967295 exactly. Without
    // normalization, values above 2^24 may still be rounded by the float result.
    return normalized ? static_cast<float>(static_cast<double>(v) / 4294967295.0) : static_cast<float>(v);
  }
  default: {
    float v = 0.0F;
    std::memcpy(&v, p, 4);
    return v;
  }
  }
}

// The default branch reads four bytes whatever the type, so callers must refuse signed and float
// types first. read_uints and the sparse index check in read_accessor both do.
std::uint32_t read_uint(const std::uint8_t* p, int ctype) {
  switch (ctype) {
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
    return *p;
  case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
    std::uint16_t v = 0;
    std::memcpy(&v, p, 2);
    return v;
  }
  default: {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
  }
  }
}

// A checked view of `count` elements of `elem_size` bytes at `stride` inside one buffer view.
struct Span {
  // Address of the first element, with the view's and the accessor's offsets already added. It
  // points into the model's buffer and owns nothing, so that buffer must stay in place while the
  // span is used.
  const std::uint8_t* base = nullptr;
  std::size_t stride = 0;
};

// The checks go from the outside in: view index, buffer index, view within buffer, elements within
// view. Each one relies on those before it, so their order matters.
base::Result<Span> view_span(const tinygltf::Model& model, int view_index, std::size_t offset, std::size_t count,
                             std::size_t elem_size, bool allow_stride) {
  if (elem_size == 0) {
    return base::Error{fmt::format("accessor elements in buffer view {} have no size", view_index)};
  }
  if (view_index < 0 || static_cast<std::size_t>(view_index) >= model.bufferViews.size()) {
    return base::Error{fmt::format("buffer view {} does not exist", view_index)};
  }
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(view_index)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    return base::Error{fmt::format("buffer {} does not exist", view.buffer)};
  }
  const auto& data = model.buffers[static_cast<std::size_t>(view.buffer)].data;
  // Written as a subtraction because byteOffset + byteLength could wrap around. The first test
  // keeps the subtraction from going below zero. With a 100-byte buffer, offset 90 and length 20,
  // 20 > 10 fails.
  if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
    return base::Error{fmt::format("buffer view {} lies outside its buffer", view_index)};
  }
  std::size_t stride = elem_size;
  // A byteStride of 0 means tightly packed elements. Sparse indices and values are read with
  // allow_stride false, so they are packed whatever the view says.
  if (allow_stride && view.byteStride != 0) {
    if (view.byteStride < elem_size) {
      return base::Error{fmt::format("buffer view {} has a stride shorter than its elements", view_index)};
    }
    stride = view.byteStride;
  }
  if (count > 0) {
    if (offset > view.byteLength || elem_size > view.byteLength - offset) {
      return base::Error{fmt::format("accessor data lies outside buffer view {}", view_index)};
    }
    // Only the start of the last element has to be a whole number of strides away, so no padding
    // is needed after it. A 44-byte view with 12-byte elements at stride 16 leaves room 32, and 32
    // / 16 = 2 allows three elements, the last ending at byte 44. Dividing avoids the overflow
    // that count * stride could cause.
    const std::size_t room = view.byteLength - offset - elem_size;
    if (count - 1 > room / stride) {
      return base::Error{fmt::format("accessor data lies outside buffer view {}", view_index)};
    }
  }
  return Span{data.data() + view.byteOffset + offset, stride};
}

// Returns a flat array in which component c of element i sits at i * components + c. Dense data or
// zeros fill it first, then sparse values overwrite single elements. `read` turns the bytes of one
// component into an Out.
template <class Out, class ReadFn>
base::Result<std::vector<Out>> read_accessor(const tinygltf::Model& model, int index, int components,
                                             ZeroFillBudget& zero_fill, ReadFn read) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
    return base::Error{fmt::format("accessor {} does not exist", index)};
  }
  const tinygltf::Accessor& acc = model.accessors[static_cast<std::size_t>(index)];
  if (components_of(acc.type) != components) {
    return base::Error{fmt::format("accessor {} has {} components per element, expected {}", index,
                                   components_of(acc.type), components)};
  }
  const int csize = component_size(acc.componentType);
  if (csize == 0) {
    return base::Error{fmt::format("accessor {} has an unknown component type", index)};
  }
  const auto comps = static_cast<std::size_t>(components);
  const std::size_t elem_size = comps * static_cast<std::size_t>(csize);

  std::vector<Out> out;
  if (acc.bufferView >= 0) {
    auto span = view_span(model, acc.bufferView, acc.byteOffset, acc.count, elem_size, true);
    if (!span.ok()) {
      return span.error();
    }
    // Allocated only after view_span has accepted the count, so the size is bounded by bytes that
    // really exist and not by a number the file merely claims.
    out.resize(acc.count * comps);
    for (std::size_t i = 0; i < acc.count; ++i) {
      const std::uint8_t* p = span.value().base + i * span.value().stride;
      for (std::size_t c = 0; c < comps; ++c) {
        out[i * comps + c] = read(p + c * static_cast<std::size_t>(csize), acc.componentType, acc.normalized);
      }
    }
  } else {
    // Without a buffer view no data bounds the count, so a few bytes of JSON could ask for a huge
    // allocation. This test catches an accessor too large on its own, the next one whatever
    // exceeds the remaining budget.
    if (acc.count > kMaxZeroFilledElements) {
      return base::Error{fmt::format("accessor {} without data claims {} elements", index, acc.count)};
    }
    if (acc.count > zero_fill.elements) {
      return base::Error{fmt::format("accessor {} without data: {} more zero-filled elements would pass the "
                                     "document's limit of {} (every use of an accessor counts)",
                                     index, acc.count, kMaxZeroFilledElements)};
    }
    // Charged only once both tests have passed, so a refused read costs nothing here and the
    // subtraction cannot wrap. Elements are counted, not components. Of 16777216, a first read of
    // 10000000 leaves 6777216, and a second of the same size fails.
    zero_fill.elements -= acc.count;
    out.assign(acc.count * comps, Out{});
  }

  if (acc.sparse.isSparse && acc.sparse.count > 0) {
    const auto n = static_cast<std::size_t>(acc.sparse.count);
    if (n > acc.count) {
      return base::Error{fmt::format("accessor {} has more sparse values than elements", index)};
    }
    const int icsize = component_size(acc.sparse.indices.componentType);
    // Signed and float indices are refused because read_uint would read them as four-byte unsigned
    // values, which for a one-byte type runs past the bytes view_span checked.
    if (icsize == 0 || acc.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT ||
        acc.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        acc.sparse.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT) {
      return base::Error{fmt::format("accessor {} has bad sparse index types", index)};
    }
    // A negative offset is taken as 0; cast directly to an unsigned size it would become enormous.
    auto ispan = view_span(model, acc.sparse.indices.bufferView,
                           static_cast<std::size_t>(std::max(acc.sparse.indices.byteOffset, 0)), n,
                           static_cast<std::size_t>(icsize), false);
    auto vspan = view_span(model, acc.sparse.values.bufferView,
                           static_cast<std::size_t>(std::max(acc.sparse.values.byteOffset, 0)), n, elem_size, false);
    if (!ispan.ok() || !vspan.ok()) {
      return ispan.ok() ? vspan.error() : ispan.error();
    }
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t target =
          read_uint(ispan.value().base + k * ispan.value().stride, acc.sparse.indices.componentType);
      // The index comes from the file's data, so it is checked before it selects a place in `out`.
      // If an index occurs twice, the later value wins.
      if (target >= acc.count) {
        return base::Error{fmt::format("accessor {} has a sparse index out of range", index)};
      }
      const std::uint8_t* p = vspan.value().base + k * vspan.value().stride;
      for (std::size_t c = 0; c < comps; ++c) {
        out[target * comps + c] = read(p + c * static_cast<std::size_t>(csize), acc.componentType, acc.normalized);
      }
    }
  }
  return out;
}

} // namespace

base::Result<std::vector<float>> read_floats(const tinygltf::Model& model, int accessor, int components,
                                             ZeroFillBudget& zero_fill) {
  return read_accessor<float>(model, accessor, components, zero_fill, read_float);
}

// Checks the component type before reading. An accessor index out of range passes this block
// untouched, and read_accessor reports it.
base::Result<std::vector<std::uint32_t>> read_uints(const tinygltf::Model& model, int accessor, int components,
                                                    ZeroFillBudget& zero_fill) {
  if (accessor >= 0 && static_cast<std::size_t>(accessor) < model.accessors.size()) {
    const int ct = model.accessors[static_cast<std::size_t>(accessor)].componentType;
    if (ct != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && ct != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        ct != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
      return base::Error{fmt::format("accessor {} must hold unsigned integers", accessor)};
    }
  }
  // The normalized flag is dropped on purpose: integers come back as stored, so a byte of 255
  // stays 255.
  return read_accessor<std::uint32_t>(model, accessor, components, zero_fill,
                                      [](const std::uint8_t* p, int ctype, bool) { return read_uint(p, ctype); });
}

} // namespace engine::gltf_detail
