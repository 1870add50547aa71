// How long work shows how far it is and learns that the user asked it to stop. The window
// implements it with its progress bar, its Stop button and a chance for pending events to run;
// the command line with a line on a terminal.
#pragma once

class Progress {
public:
    virtual ~Progress() = default;
    // Work of `total` steps begins; an earlier request to stop no longer counts.
    virtual void Start(int total) = 0;
    // One step is done; false when the user asked to stop.
    virtual bool Step() = 0;
    // The work is over (the bar goes back to its start).
    virtual void End() = 0;
};

// For work nobody watches.
class NoProgress : public Progress {
public:
    void Start(int) override {}
    bool Step() override { return true; }
    void End() override {}
};
