// The host service table filled in one place for every host: the standard
// routines (memory, text, formatting, character and clock services) over the
// C library, and the services each host gives of its own (its output, keys,
// line input and prompts).
#pragma once

#include <cstdarg>
#include <string>

#include "host/HostServices.h"

namespace rosterix {

// Fills the standard-routine entries of the table with the C library's, and
// the format service with one that keeps its text until the next call.
void fillStandardRoutines(HostServices& table);

// Fills the whole table: the standard routines, then the services that are
// the host's own, which Own gives as static member functions named after them
// (print, input, askYesNo, moreReset, moreCheck, showFile, gotoXY, pollKey,
// keyFlag, keyNotify, discardInput, setColor, clearEol, cursorUp, boxColor).
// Own may also give allocate, release, resize, format or currentTime in the
// standard routine's place. A service neither standard nor given stays
// empty. Own's routines must be public to this template (or it a friend).
template <class Own>
void fillHostServices(HostServices& table) {
    static_assert(
        requires {
            &Own::print;
            &Own::input;
            &Own::askYesNo;
            &Own::pollKey;
        },
        "a host gives at least its output, its line input, its question and its keys");
    fillStandardRoutines(table);
    if constexpr (requires { &Own::allocate; }) table.set<SvcAllocate>(&Own::allocate);
    if constexpr (requires { &Own::release; }) table.set<SvcFree>(&Own::release);
    if constexpr (requires { &Own::resize; }) table.set<SvcResize>(&Own::resize);
    if constexpr (requires { &Own::format; }) table.set<SvcFormat>(&Own::format);
    if constexpr (requires { &Own::currentTime; }) table.set<SvcCurrentTime>(&Own::currentTime);
    table.set<SvcPrint>(&Own::print);
    table.set<SvcInput>(&Own::input);
    table.set<SvcAskYesNo>(&Own::askYesNo);
    table.set<SvcPollKey>(&Own::pollKey);
    if constexpr (requires { &Own::moreReset; }) table.set<SvcMoreReset>(&Own::moreReset);
    if constexpr (requires { &Own::moreCheck; }) table.set<SvcMoreCheck>(&Own::moreCheck);
    if constexpr (requires { &Own::showFile; }) table.set<SvcShowFile>(&Own::showFile);
    if constexpr (requires { &Own::gotoXY; }) table.set<SvcGotoXY>(&Own::gotoXY);
    if constexpr (requires { &Own::keyFlag; }) table.set<SvcKeyFlag>(&Own::keyFlag);
    if constexpr (requires { &Own::keyNotify; }) table.set<SvcKeyNotify>(&Own::keyNotify);
    if constexpr (requires { &Own::discardInput; }) table.set<SvcDiscardInput>(&Own::discardInput);
    if constexpr (requires { &Own::setColor; }) table.set<SvcSetColor>(&Own::setColor);
    if constexpr (requires { &Own::clearEol; }) table.set<SvcClearEol>(&Own::clearEol);
    if constexpr (requires { &Own::cursorUp; }) table.set<SvcCursorUp>(&Own::cursorUp);
    if constexpr (requires { &Own::boxColor; }) table.set<SvcBoxColor>(&Own::boxColor);
}

// The text a printf format makes of its arguments, however long, for the
// hosts' output and format services; empty for a format that makes nothing.
__attribute__((format(printf, 1, 0))) std::string formatText(const char* format, va_list args);
// The same of the arguments given, for the hosts' own texts.
__attribute__((format(printf, 1, 2))) std::string formattedText(const char* format, ...);

}  // namespace rosterix
