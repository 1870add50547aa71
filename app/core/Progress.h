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
    // Whether the user asked to stop, outside of any work's steps (a service waiting between
    // rounds asks it).
    virtual bool StopAsked() const { return false; }
    // Registers side by side: register `number` has done `done` of its `total` steps (a bar of
    // its own; the work's own steps count the registers that are through).
    virtual void RegisterProgress(int number, int done, int total) {
        (void)number, (void)done, (void)total;
    }
};

// For work nobody watches.
class NoProgress : public Progress {
public:
    void Start(int) override {}
    bool Step() override { return true; }
    void End() override {}
};

// Work of `total` steps, shown from its start to its end (the bar goes back when the guard
// goes, however the work ended), and the user's Stop: once step() said stop, it stays said.
class ProgressSteps {
public:
    ProgressSteps(Progress& p, int total) : p_(p) { p_.Start(total); }
    ~ProgressSteps() { p_.End(); }
    ProgressSteps(const ProgressSteps&) = delete;
    ProgressSteps& operator=(const ProgressSteps&) = delete;
    // One step done; false when the user asked to stop.
    bool step() {
        if (!stopped_ && !p_.Step()) stopped_ = true;
        return !stopped_;
    }
    bool stopped() const { return stopped_; }

private:
    Progress& p_;
    bool stopped_ = false;
};
