// A process-wide object made on first use and never destroyed: a crash may come
// while other static objects are being torn down at exit, and the object must
// still be there.
#pragma once

namespace QX::Core::Pattern {

template <typename T>
class Singleton {
 public:
  static T& instance() {
    static T* object = new T();
    return *object;
  }

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

 protected:
  Singleton() = default;
  ~Singleton() = default;
};

}  // namespace QX::Core::Pattern
