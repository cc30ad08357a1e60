// The math functions that SQLite's archive calls (its SQL functions acos()
// to trunc()), taken from the C library's math library the first time one
// of them is called. The program is linked with --wrap for each of them
// (CMakeLists.txt), so that it needs no libm.so.6 at its start: the journal
// never calls them, and every run is spared the mapping, relocation and
// symbol lookups of a library it does not use (a tenth of the time of
// /bin/true).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

void* mathLibrary() {
    static void* const library = [] {
        void* opened = dlopen("libm.so.6", RTLD_NOW | RTLD_LOCAL);
        if (opened == nullptr) {
            std::fprintf(stderr, "rosterix: the math library cannot be loaded: %s\n", dlerror());
            std::abort();
        }
        return opened;
    }();
    return library;
}

template <class Function>
Function mathFunction(const char* name) {
    void* found = dlsym(mathLibrary(), name);
    if (found == nullptr) {
        std::fprintf(stderr, "rosterix: the math library has no %s\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(found);
}

using Unary = double (*)(double);
using Binary = double (*)(double, double);

}  // namespace

// The names the linker gives the calls it redirects.
extern "C" {

double __wrap_acos(double x) {
    static const Unary real = mathFunction<Unary>("acos");
    return real(x);
}

double __wrap_acosh(double x) {
    static const Unary real = mathFunction<Unary>("acosh");
    return real(x);
}

double __wrap_asin(double x) {
    static const Unary real = mathFunction<Unary>("asin");
    return real(x);
}

double __wrap_asinh(double x) {
    static const Unary real = mathFunction<Unary>("asinh");
    return real(x);
}

double __wrap_atan(double x) {
    static const Unary real = mathFunction<Unary>("atan");
    return real(x);
}

double __wrap_atanh(double x) {
    static const Unary real = mathFunction<Unary>("atanh");
    return real(x);
}

double __wrap_cos(double x) {
    static const Unary real = mathFunction<Unary>("cos");
    return real(x);
}

double __wrap_cosh(double x) {
    static const Unary real = mathFunction<Unary>("cosh");
    return real(x);
}

double __wrap_exp(double x) {
    static const Unary real = mathFunction<Unary>("exp");
    return real(x);
}

double __wrap_log(double x) {
    static const Unary real = mathFunction<Unary>("log");
    return real(x);
}

double __wrap_sin(double x) {
    static const Unary real = mathFunction<Unary>("sin");
    return real(x);
}

double __wrap_sinh(double x) {
    static const Unary real = mathFunction<Unary>("sinh");
    return real(x);
}

double __wrap_sqrt(double x) {
    static const Unary real = mathFunction<Unary>("sqrt");
    return real(x);
}

double __wrap_tan(double x) {
    static const Unary real = mathFunction<Unary>("tan");
    return real(x);
}

double __wrap_tanh(double x) {
    static const Unary real = mathFunction<Unary>("tanh");
    return real(x);
}

double __wrap_trunc(double x) {
    static const Unary real = mathFunction<Unary>("trunc");
    return real(x);
}

double __wrap_atan2(double x, double y) {
    static const Binary real = mathFunction<Binary>("atan2");
    return real(x, y);
}

double __wrap_fmod(double x, double y) {
    static const Binary real = mathFunction<Binary>("fmod");
    return real(x, y);
}

double __wrap_pow(double x, double y) {
    static const Binary real = mathFunction<Binary>("pow");
    return real(x, y);
}
}
