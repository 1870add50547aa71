/*
 * Passes the core's log and progress calls on to an attached window. Up to 1000 log lines logged
 * before attachment are kept and replayed when `Attach` is called.
 */
#include "WindowFace.h"

void TWindowFace::Attach(THostWindow& host, Progress& progress) {
    host_ = &host;
    progress_ = &progress;
    for (const std::string& line : early_) host_->AddLog(line);
    early_.clear();
}

void TWindowFace::Detach() {
    host_ = nullptr;
    progress_ = nullptr;
}

void TWindowFace::AddLog(const std::string& line) {
    if (host_) host_->AddLog(line);
    else if (early_.size() < 1000) early_.push_back(line);
}
