#pragma once
// A library the program opens when it first needs it instead of linking it (FFmpeg, libcurl):
// linked, it and everything it depends on are mapped, relocated and initialised at every start,
// though most runs never call it. For engine modules; link ${CMAKE_DL_LIBS}.
//
// Open by the soname of the headers compiled against (e.g. "libcurl.so." + major), so the ABI is the
// one the caller was built for, and look each function up once into a pointer of the header's own
// type:
//   SharedLibrary lib("libcurl.so.4", "libcurl");
//   decltype(&::curl_easy_init) init = nullptr;
//   lib.Find("curl_easy_init", init);
//   if (!lib.ok()) report lib.error();
// Main thread or under the caller's own once-guard; never closed (the library's threads and
// callbacks may outlive any one user), so the pointers stay valid for the process.
#include <dlfcn.h>

#include <string>

namespace engine {

class SharedLibrary {
 public:
  // `what` names the library in errors ("FFmpeg", "libcurl"). On failure ok() is false and error()
  // reads "<what> is not installed (<the loader's reason>)".
  SharedLibrary(const std::string& soname, const std::string& what) : what_(what) {
    handle_ = ::dlopen(soname.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = ::dlerror();
      error_ = what_ + " is not installed (" + (why ? std::string(why) : soname) + ")";
    }
  }

  // Sets `fn` to the library's function `name`. After the first failure (open or look-up) it does
  // nothing and returns false, so a table of look-ups reports the first thing missing.
  template <class Fn>
  bool Find(const char* name, Fn*& fn) {
    if (!ok()) return false;
    fn = reinterpret_cast<Fn*>(::dlsym(handle_, name));
    if (!fn) error_ = what_ + " lacks " + name;
    return fn != nullptr;
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::string what_;
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace engine
