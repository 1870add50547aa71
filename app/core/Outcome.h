// What a command did: whether it ran, how its exchanges went, and what became of each record it
// worked on. Commands return it; the faces read their exit status and summaries from it, and
// later work (several registers, a compare) reads the records.
#pragma once

#include <cstdint>
#include <vector>

struct RecordOutcome {
    // What was asked of the register for the record, or what its answer did locally.
    enum class What {
        Written,         // written to the register
        Deleted,         // deleted in the register
        Read,            // read and stored in the list
        RemovedLocally,  // read: the slot was empty and the list's row went
        Empty,           // read: the slot was empty, the list had nothing there
    };
    // Unconfirmed: the register took the write, but its read-back holds something else.
    enum class Verdict { Accepted, Refused, Unanswered, Unconfirmed };
    int64_t key = 0;  // article code, operator or group number, line or rate index
    What what = What::Read;
    Verdict verdict = Verdict::Accepted;
};

struct Outcome {
    bool ran = false;      // it got as far as the register (connected, arguments valid)
    bool stopped = false;  // the user's Stop ended it early
    bool gaveUp = false;   // the register stopped answering, or the list stopped taking answers
    int64_t exchanges = 0, failed = 0, refused = 0, unstored = 0, unconfirmed = 0;
    std::vector<RecordOutcome> records;

    int64_t count(RecordOutcome::What what, RecordOutcome::Verdict verdict = RecordOutcome::Verdict::Accepted) const {
        int64_t n = 0;
        for (const RecordOutcome& r : records) n += r.what == what && r.verdict == verdict;
        return n;
    }
    // Everything it was asked was done: no exchange failed, nothing was refused, left unstored or
    // held otherwise than sent, nobody stopped it.
    bool complete() const { return !stopped && failed == 0 && refused == 0 && unstored == 0 && unconfirmed == 0; }
};
