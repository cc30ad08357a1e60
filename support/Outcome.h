// The outcome of an operation above the DOS layer that can fail: success, or
// what failed and why, as one sentence without its full stop ("the journal
// /x/journal.sqlite could not be written: disk full"), of any length, with
// the OS reason in it where there is one (dosErrorReason() in host/Dos.h).
// A failure also carries the exit status a command ends with for it: 1 for
// a failure, 2 for a misuse (a command line that is wrong); and, where a
// caller words it itself, a code of the caller's.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

namespace rosterix {

class [[nodiscard]] Outcome {
public:
    Outcome() = default;

    static Outcome success() { return Outcome(); }
    static Outcome failure(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // A failure with a code of the caller's, for callers that say it in
    // words of their own (the menu's screens).
    static Outcome failure(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // A command line that is wrong: exit status 2.
    static Outcome misuse(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // This failure with the caller's code; a success stays one.
    Outcome withCode(int code) const;

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    // The sentence of a failure; "" for a success.
    const char* why() const { return why_.c_str(); }
    // The code of a failure made with one; 0 otherwise.
    int code() const { return code_; }
    // The exit status of a command that ends with this: 0 for a success,
    // 1 for a failure, 2 for a misuse.
    int exitStatus() const { return exitStatus_; }

private:
    static Outcome failureOf(int exitStatus, int code, const char* format, va_list args)
        __attribute__((format(printf, 3, 0)));

    bool ok_ = true;
    int code_ = 0;
    int exitStatus_ = 0;
    std::string why_;
};

// A value, or the outcome that kept it from being had.
template <typename T>
class Result {
public:
    Result(T value) : value_(value) {}                     // NOLINT(google-explicit-constructor)
    Result(const Outcome& failure) : outcome_(failure) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return outcome_.ok(); }
    explicit operator bool() const { return outcome_.ok(); }
    const T& value() const { return value_; }
    const Outcome& outcome() const { return outcome_; }
    const char* why() const { return outcome_.why(); }
    int code() const { return outcome_.code(); }
    int exitStatus() const { return outcome_.exitStatus(); }

private:
    T value_{};
    Outcome outcome_;
};

}  // namespace rosterix
