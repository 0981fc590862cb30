// The objects of one kind that the event system hands out, under references that are serial
// numbers and never reused: a stale reference is always recognised as unknown, even after new
// objects have been made, and an object removed while a callback runs stays alive for whoever
// still shares it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

namespace platform::carbon {

template <class Ref, class Object>
class References {
 public:
  Ref Add(Object object) {
    Ref ref = reinterpret_cast<Ref>(++last);
    objects.emplace(ref, std::make_shared<Object>(std::move(object)));
    return ref;
  }

  // The object, or null for an unknown reference (null included).
  Object* Find(Ref ref) const {
    auto found = objects.find(ref);
    return found == objects.end() ? nullptr : found->second.get();
  }

  // The object kept alive for the caller even if it is removed meanwhile.
  std::shared_ptr<Object> Share(Ref ref) const {
    auto found = objects.find(ref);
    return found == objects.end() ? nullptr : found->second;
  }

  bool Remove(Ref ref) { return objects.erase(ref) == 1; }

  // Visits the objects in the order they were added.
  template <class Visit>
  void ForEach(Visit visit) const {
    for (const auto& [ref, object] : objects) visit(ref, *object);
  }

 private:
  std::map<Ref, std::shared_ptr<Object>> objects;
  uintptr_t last = 0;
};

}  // namespace platform::carbon
