// Method calls on output objects: the walk of the class record and its parents.
#include "frame/host/output.h"

// Finds and calls the routine behind an output object's method. General methods are looked up by
// number in the hash buckets of a class, then of its parents, and the nearest match wins.
// Attributes and release instead use fixed slots in the object's own class, with no walk.
int32_t host_method_call(output_object* object, const out_class_record* cls, int32_t method_id, int32_t count,
                         out_arg* args) {
  // A class given by the caller wins over the object's own, so a walk can start at a parent and
  // pass over an override. With both null the loop doesn't run and the result is
  // kStatusNoSuchMethod.
  if (cls == nullptr && object != nullptr) cls = object->cls;
  const uint32_t id = static_cast<uint32_t>(method_id);
  for (; cls != nullptr; cls = cls->parent) {
    // A class without methods of its own is skipped, but the loop still moves on to its parent.
    if (cls->buckets == nullptr) continue;
    // The mask picks the chain: with mask 7, ids 13 and 21 both land in bucket 5, which is why the
    // full id is compared below. The bucket array needs mask + 1 entries.
    for (const out_method_node* node = cls->buckets[id & static_cast<uint32_t>(cls->mask)]; node != nullptr;
         node = node->next) {
      if (node->method_id != id) continue;
      const out_method_descriptor* d = node->descriptor;
      // The routine gets the data stored with the matching node, even when that node belongs to a
      // parent class.
      return d->routine(object, node->data, d->operation, count, args);
    }
  }
  return hostabi::kStatusNoSuchMethod;
}

namespace {

// The slot is a pointer to member, so one body serves all three operations. A null object or class
// is an invalid argument; an empty slot means no such method.
int32_t call_slot(output_object* object, const out_direct_slot out_class_record::*slot, int32_t operation,
                  int32_t count, out_arg* args) {
  if (object == nullptr || object->cls == nullptr) return hostabi::kStatusInvalidArgument;
  const out_direct_slot& s = object->cls->*slot;
  if (s.descriptor == nullptr || s.descriptor->routine == nullptr) return hostabi::kStatusNoSuchMethod;
  // The operation comes from the caller, not from the descriptor as in the walk above.
  return s.descriptor->routine(object, s.data, operation, count, args);
}

}  // namespace

int32_t out_set_attributes(output_object* object, int32_t count, out_arg* args) {
  return call_slot(object, &out_class_record::set_attributes, hostabi::kOutOpSetAttributes, count, args);
}
int32_t out_get_attribute(output_object* object, int32_t count, out_arg* args) {
  return call_slot(object, &out_class_record::get_attribute, hostabi::kOutOpGetAttribute, count, args);
}
int32_t out_release(output_object* object) {
  return call_slot(object, &out_class_record::release, hostabi::kOutOpRelease, 0, nullptr);
}
