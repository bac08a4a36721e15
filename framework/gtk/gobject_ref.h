// Owning references to GLib-family objects. Event-loop thread only, like
// the objects themselves.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tavrin::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// Takes over one reference (pass a new one, or use adopt_ref(g_object_ref(p))).
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref>;

template <class T>
GRef<T> adopt_ref(T* object) {
  return GRef<T>(object);
}

template <class T>
GRef<T> add_ref(T* object) {
  return GRef<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace tavrin::gtk
