/*
 * Hangs a record with the effect-name length and a flag on the step's parse record, and reads the
 * length back, with a default while no record hangs there.
 */
#include "design/effect_parse.h"

#include "frame/host/core.h"
#include "frame/host/parser.h"

namespace {
constexpr uint32_t kEffectRecordPoolFlags = 0x3002;
constexpr int32_t kDefaultEffectNameLength = 20;
}  // namespace

lev_effect_parse_record* lev_set_effect_name_length(int32_t length, int32_t flag) {
  parse_record* record = module_parse_record();
  if (record == nullptr) return nullptr;
  host_pool* pool = g_module.host->allocator_98 != nullptr ? g_module.host->allocator_98 : g_module.host->pool;
  void* block = pool_allocate(pool, sizeof(lev_effect_parse_record), kEffectRecordPoolFlags);
  if (block == nullptr) {
    host_report_no_memory(sizeof(lev_effect_parse_record));
    return nullptr;
  }
  lev_effect_parse_record* r = static_cast<lev_effect_parse_record*>(block);
  *r = lev_effect_parse_record{};
  r->name_length = length;
  r->flag = flag;
  // Each empty list's tail points at its own head, so this must follow the assignment that clears
  // the record.
  r->list1_tail = &r->list1_head;
  r->list2_tail = &r->list2_head;
  // Linked only once filled, so a failed allocation leaves the parse record as it was.
  record->effect = r;
  record->effect_routine = host_effect_terms_routine();
  return r;
}

int32_t lev_effect_name_length() {
  parse_record* record = module_parse_record();
  if (record == nullptr || record->effect == nullptr) return kDefaultEffectNameLength;
  return record->effect->name_length;
}
