// What the core asks of a face with a window (its log lines, its progress and Stop, its events
// run between exchanges), made before the window so that the core can be made first and the
// window given it. Until a window takes it, log lines are kept and shown to it when it does.
#pragma once

#include <string>
#include <vector>

#include "HostWindow.h"
#include "Progress.h"

class TWindowFace : public THostWindow, public Progress {
public:
    void Attach(THostWindow& host, Progress& progress);
    void Detach();

    int CodePageIndex() const override { return host_ ? host_->CodePageIndex() : -1; }
    void AddLog(const std::string& line) override;
    void ProcessMessages() override {
        if (host_) host_->ProcessMessages();
    }
    void Start(int total) override {
        if (progress_) progress_->Start(total);
    }
    bool Step() override { return progress_ ? progress_->Step() : true; }
    void End() override {
        if (progress_) progress_->End();
    }
    bool StopAsked() const override { return progress_ && progress_->StopAsked(); }
    void RegisterProgress(int number, int done, int total) override {
        if (progress_) progress_->RegisterProgress(number, done, total);
    }

private:
    THostWindow* host_ = nullptr;
    Progress* progress_ = nullptr;
    std::vector<std::string> early_;  // lines logged before a window took the face
};
