// Registers side by side. The line, not the PC, is what a register command waits for, so each
// register on a port of its own gets a session of its own — its own database attachment, link,
// device models and core — on a thread of its own, and N registers take about the time of the
// slowest one. Each session keeps every guarantee of one register: each change confirmed and
// committed with its journal entry, its failures counted, its register held against other
// programs. Registers that share a port take their turns on one thread.
//
// The sessions never touch the face: their log lines (each led by "Kasa N: "), their progress
// and their questions reach it through the thread that started them, which keeps the face's
// events running meanwhile and hands the user's Stop (or a stop signal) to every session.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Commands.h"
#include "Registers.h"

class AppCore;

// One register's part of a command run on several.
struct RegisterResult {
    RegisterInfo reg;
    bool reached = false;  // it answered the connect; the command ran
    bool busy = false;     // another program was talking to it: nothing was tried
    std::string ibo;       // as it answered
    CommandResult result;
};

// Runs `command` on each of `registers` side by side (`sideBySide` false: one after another, for
// a command whose registers would change the same rows of the list), connecting before and
// disconnecting after;
// `finished` runs on the calling thread for each register as it is through, in the order they
// finish, after its line "Kasa N (IBO ...): upisano N, obrisano M, neuspjesno F" (or "nije
// dostupna"). Returns the worst status (a register not reached: not all done).
int RunSideBySide(AppCore& main, const std::vector<RegisterInfo>& registers,
                  const std::function<CommandResult(AppCore&)>& command,
                  const std::function<void(const RegisterResult&)>& finished = {}, bool sideBySide = true);
