/*
 * Formats variable values for several workers, each through a slot of its own. Creation puts the
 * pool record, slots and buffers in one host pool; the first worker's pass reads the variable
 * facts that all slots share, and the widths it finds size the buffers made afterwards. To format,
 * the caller fills the slot's input_value, or input_text and input_length, calls lev_format_value
 * and reads output for output_length bytes. Release gives back the format copies, transcoders and
 * extension before the memory that holds their pointers.
 */
#include "design/format_pool.h"

#include <algorithm>
#include <cstring>

#include "frame/host/core.h"
#include "frame/host/data.h"

namespace {

host_kernel_ext* kext() { return static_cast<host_kernel_ext*>(g_module.kernel_ext); }

// A null pool gives null, which lets creation test several allocations together. Zero filling
// matters: release tells what was made by non-null pointers, and the widest widths start from 0.
void* take(host_pool* memory, uint64_t bytes) {
  return memory != nullptr ? pool_allocate(memory, bytes > 0 ? bytes : 1, hostabi::kPoolZeroFill) : nullptr;
}

bool has_format(const host_variable_info& info) { return info.format_name_length > 0 && info.format_width > 0; }

bool wide_output(const host_format_object* f) { return f->text_form == hostabi::kFormatWideText; }
// The wide-text form is wide on both sides; the wide-input form takes 16-bit text but its output
// needs no conversion.
bool wide_input(const host_format_object* f) {
  return f->text_form == hostabi::kFormatWideText || f->text_form == hostabi::kFormatWideInput;
}

// Releases whatever exists so far and returns null, so a caller can leave in one statement. It
// needs a pool record whose memory field is set.
lev_format_pool* fail(lev_format_pool* pool, int32_t* status, int32_t code) {
  lev_format_pool_release(&pool);
  if (status != nullptr) *status = code;
  return nullptr;
}

}  // namespace

// A positive rule is itself the width, and 0 means 16. Under -1 a variable without a usable format
// gets 12 if numeric, else its stored length; other negative rules take the format width even when
// it is 0.
int32_t lev_format_output_width(const host_variable_info& info, int32_t width_rule) {
  if (width_rule > 0) return width_rule;
  if (width_rule == 0) return 16;
  if (width_rule == -1) {
    if (has_format(info)) return info.format_width;
    return info.type == hostabi::kVarNumeric ? 12 : info.length;
  }
  return info.format_width;
}

lev_format_pool* lev_format_pool_create(host_data_set* ds, const uint32_t* variable_numbers, int32_t count,
                                        int32_t workers, int32_t* status, int32_t width_rule) {
  if (status != nullptr) *status = 0;
  if (variable_numbers == nullptr || count < 1 || workers < 1) {
    if (status != nullptr) *status = 2;
    return nullptr;
  }
  host_kernel_ext* k = kext();
  if (k == nullptr || k->pool_create == nullptr) {
    if (status != nullptr) *status = 1;
    return nullptr;
  }
  host_pool* memory = k->pool_create(0, "Format pool");
  auto* pool = static_cast<lev_format_pool*>(take(memory, sizeof(lev_format_pool)));
  if (pool == nullptr) {
    // There is no pool record for fail to release yet, so the memory is destroyed directly.
    if (memory != nullptr) k->pool_destroy(memory);
    if (status != nullptr) *status = 1;
    return nullptr;
  }
  // Set before the next step that can fail, because release reads the memory pointer, the counts
  // and the data set.
  pool->memory = memory;
  pool->worker_count = workers;
  pool->variable_count = count;
  pool->data_set = ds;
  const auto n = static_cast<uint64_t>(count);
  pool->slots = static_cast<lev_format_slot*>(take(memory, static_cast<uint64_t>(workers) * sizeof(lev_format_slot)));
  pool->type = static_cast<int32_t*>(take(memory, n * 4));
  pool->output_width = static_cast<int32_t*>(take(memory, n * 4));
  pool->format_width = static_cast<int32_t*>(take(memory, n * 4));
  pool->format_decimals = static_cast<int32_t*>(take(memory, n * 4));
  pool->variable_number = static_cast<int32_t*>(take(memory, n * 4));
  pool->conversion = k->text_conversion;
  if (pool->slots == nullptr || pool->type == nullptr || pool->output_width == nullptr ||
      pool->format_width == nullptr || pool->format_decimals == nullptr || pool->variable_number == nullptr ||
      pool->conversion == nullptr)
    return fail(pool, status, 1);

  // The size matches the 8 bytes of the encoding array.
  int64_t size = 8;
  if (k->get_named_value == nullptr ||
      k->get_named_value(u"QZNLS.KPW_SESSION_CEI", 21, 3, pool->encoding, &size) != 0)
    return fail(pool, status, 3);

  host_extension* loaded = k->load_extension != nullptr ? k->load_extension(u"qzefmt", 6) : nullptr;
  pool->extension = reinterpret_cast<host_format_extension*>(loaded);
  if (pool->extension == nullptr || pool->extension->start(pool->extension) != 0) return fail(pool, status, 1);

  bool any_character = false;
  for (int32_t w = 0; w < workers; ++w) {
    lev_format_slot& slot = pool->slots[w];
    slot.pool = pool;
    slot.formats = static_cast<host_format_object**>(take(memory, n * sizeof(void*)));
    if (slot.formats == nullptr) return fail(pool, status, 1);
    for (int32_t j = 0; j < count; ++j) {
      const auto number = static_cast<int32_t>(variable_numbers[j]);
      // The facts are the same for all workers, so they are read once; only the format copies
      // below are made again for each worker.
      if (w == 0) {
        host_variable_info info{};
        if (host_get_variable_info(ds, number, &info) != 0) return fail(pool, status, 1);
        pool->type[j] = info.type;
        pool->format_width[j] = info.format_width;
        pool->format_decimals[j] = info.format_decimals;
        pool->variable_number[j] = number;
        // At least 1, so that even a variable with no width has an output byte.
        pool->output_width[j] = std::max(lev_format_output_width(info, width_rule), 1);
        pool->widest_output = std::max(pool->widest_output, pool->output_width[j]);
        if (info.type != hostabi::kVarNumeric) {
          any_character = true;
          pool->widest_stored = std::max(pool->widest_stored, std::max(info.length, 1));
        }
      }
      slot.formats[j] = pool->extension->attach(pool->extension, ds, number);
      if (slot.formats[j] == nullptr) return fail(pool, status, 1);
    }
  }
  const auto out = static_cast<uint64_t>(pool->widest_output);
  const auto stored = static_cast<uint64_t>(pool->widest_stored);
  // A second loop, since the widest widths are known only after the first. With 8 stored bytes and
  // output width 12, text_buffer has 21 bytes and output starts at byte 9; work has 24, two bytes
  // for each 16-bit character.
  for (int32_t w = 0; w < workers; ++w) {
    lev_format_slot& slot = pool->slots[w];
    // One spare byte after the input text holds its terminating zero.
    slot.text_buffer = static_cast<char*>(take(memory, stored + 1 + out));
    slot.work = static_cast<char*>(take(memory, 2 * out));
    if (any_character) slot.conversion = static_cast<char*>(take(memory, 2 * std::max(out, stored)));
    if (slot.text_buffer == nullptr || slot.work == nullptr || (any_character && slot.conversion == nullptr))
      return fail(pool, status, 1);
    slot.input_text = slot.text_buffer;
    slot.output = slot.text_buffer + stored + 1;
  }
  return pool;
}

// Also handles a half-built pool, which is why each array is tested before it is walked. The
// caller's pointer becomes null, so a second call does nothing.
void lev_format_pool_release(lev_format_pool** pool_ref) {
  if (pool_ref == nullptr || *pool_ref == nullptr) return;
  lev_format_pool* pool = *pool_ref;
  host_text_conversion* conv = pool->conversion;
  for (int32_t w = 0; pool->slots != nullptr && w < pool->worker_count; ++w) {
    lev_format_slot& slot = pool->slots[w];
    for (int32_t j = 0; slot.formats != nullptr && j < pool->variable_count; ++j)
      if (slot.formats[j] != nullptr && slot.formats[j]->release != nullptr) slot.formats[j]->release(slot.formats[j]);
    if (conv != nullptr && slot.output_transcoder != nullptr) conv->destroy(slot.output_transcoder);
    if (conv != nullptr && slot.input_transcoder != nullptr) conv->destroy(slot.input_transcoder);
  }
  if (pool->extension != nullptr) {
    for (int32_t j = 0; pool->variable_number != nullptr && j < pool->variable_count; ++j) {
      int32_t number = pool->variable_number[j];
      // Numbers still zero belong to variables that a stopped creation never reached.
      if (number > 0) host_check_variables(pool->data_set, hostabi::kDsCheckFormats, &number, 1);
    }
    pool->extension->base.release(&pool->extension->base);
  }
  // The pool record lies in this memory too, so nothing may read it afterwards.
  kext()->pool_destroy(pool->memory);
  *pool_ref = nullptr;
}

// The output length is cleared before formatting, so a failed format or conversion leaves it at 0.
// The output gets no terminating zero; readers must go by the length.
int32_t lev_format_value(lev_format_slot* slot, int32_t j) {
  if (slot == nullptr || slot->pool == nullptr) return 1;
  lev_format_pool* pool = slot->pool;
  if (j < 0 || j >= pool->variable_count) return 2;
  slot->output_length = 0;
  host_format_object* f = slot->formats[j];
  host_text_conversion* conv = pool->conversion;
  // Transcoders are made at first need and kept in the slot for later values.
  if (wide_output(f) && slot->output_transcoder == nullptr) {
    slot->output_transcoder = conv->create(pool->encoding, 1);
    if (slot->output_transcoder == nullptr) return 1;
  }
  if (wide_input(f) && slot->input_transcoder == nullptr) {
    slot->input_transcoder = conv->create(pool->encoding, 0);
    if (slot->input_transcoder == nullptr) return 1;
  }
  const int32_t width = pool->output_width[j];
  host_format_request r{};
  r.output = slot->work;
  if (pool->type[j] == hostabi::kVarNumeric) {
    r.value = &slot->input_value;
    r.value_length = 8;
    r.decimals = pool->format_decimals[j];
    if (wide_output(f)) {
      // The format works at the variable's own width here, and the rule's output width is the
      // upper limit.
      r.width = pool->format_width[j];
      r.max_width = width;
      if (f->format(f, &r) != 0) return 3;
      // Right-aligned in the output width, as the host-encoding form is.
      const int32_t pad = std::max(width - r.output_length, 0);
      std::memset(slot->output, ' ', static_cast<size_t>(pad));
      int32_t converted = 0;
      // The output length counts 16-bit characters, so the byte count is twice that. With width 8
      // and 3 characters, pad is 5 and the text has 3 bytes of room.
      if (conv->convert(slot->output_transcoder, slot->work, 2 * r.output_length, slot->output + pad, width - pad,
                        &converted) != 0)
        return 4;
      slot->output_length = converted + pad;
      return 0;
    }
    r.width = width;
    r.max_width = width;
    if (f->format(f, &r) != 0) return 3;
    std::memcpy(slot->output, slot->work, static_cast<size_t>(r.output_length));
    slot->output_length = r.output_length;
    return 0;
  }
  r.width = width;
  r.max_width = width;
  r.value_length = slot->input_length;
  r.value = slot->input_text;
  const bool converted_input = wide_input(f);
  if (converted_input) {
    int32_t bytes = 0;
    // The room passed is the full size of the conversion buffer, which exists because creation saw
    // a character variable.
    if (conv->convert(slot->input_transcoder, slot->input_text, slot->input_length, slot->conversion,
                      2 * std::max(pool->widest_output, pool->widest_stored), &bytes) != 0)
      return 3;
    r.value = slot->conversion;
    r.value_length = bytes;
  }
  if (f->format(f, &r) != 0) return 3;
  if (wide_output(f)) {
    int32_t converted = 0;
    // Unlike the numeric case, the text starts at the first output byte with no padding.
    if (conv->convert(slot->output_transcoder, slot->work, 2 * r.output_length, slot->output, pool->widest_output,
                      &converted) != 0)
      return 4;
    slot->output_length = converted;
    return 0;
  }
  // Host-encoding output is copied whether or not the input was converted:
  // the caller reads the formatted text from the output, never the work area.
  const int32_t n = std::min(r.output_length, pool->widest_output);
  std::memcpy(slot->output, slot->work, static_cast<size_t>(n));
  slot->output_length = n;
  return 0;
}
