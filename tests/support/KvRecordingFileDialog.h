#pragma once
// A file dialog for tests: records every request and answers with a set choice.

#include "platform/KvFileDialog.h"

#include <functional>

#include <string>
#include <vector>

class KvRecordingFileDialog : public KvFileDialog
{
public:
    bool run(const KvFileDialogRequest& request, std::string& chosen) override
    {
        requests.push_back(request);
        if (whileOpen) whileOpen();
        if (!accept) return false;
        chosen = answer;
        return true;
    }
    std::vector<KvFileDialogRequest> requests;
    bool accept = true;
    std::string answer;
    /// Runs while the dialog is "open" (keys typed into it, for example).
    std::function<void()> whileOpen;
};
