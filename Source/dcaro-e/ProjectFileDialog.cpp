/*
 * Asks for a file path and accepts it only after checking it against the caller's flags.
 * RunFileChoice either calls an installed hook or shows FileChoiceDialog, and both leave their
 * result in the caller's FileChoice. The dialog passes the typed text to CheckFileChoice, which
 * does the path work without any window, and turns its answer into a question, a warning or
 * acceptance.
 */
#include "ProjectFileDialog.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "Utility/LString.h"
#include "WidgetKit/VarnisMessageBox.h"
#include "ShellBoxes.h"
#include "ShellIds.h"
#include "WidgetKit/VarnisDialog.h"

namespace Varnis {
namespace {

std::mutex g_hookLock;
FileChoiceHook g_hook;

constexpr int kPathField = 1001;
constexpr int kFilterText = 1002;

std::filesystem::path PathOf(const std::u16string& text)
{
    return std::filesystem::path(Utf16ToUtf8(text));
}

std::u16string TextOf(const std::filesystem::path& path)
{
    return Utf8ToUtf16(path.string());
}

// The path field with the filter's first description under it.
class FileChoiceDialog final : public VarnisDialog {
public:
    explicit FileChoiceDialog(FileChoice& choice) : VarnisDialog(ShellIds::kFileChoiceTemplate, nullptr), m_choice(choice)
    { }

    BOOL OnInitDialog() override
    {
        VarnisDialog::OnInitDialog();
        SetWindowText(Shell::LoadShellString(m_choice.save ? ShellIds::kSaveChoiceCaption : ShellIds::kOpenChoiceCaption)
                          .c_str());
        std::u16string start = m_choice.initialFolder;
        // The separator is added only to a non-empty folder; otherwise a bare name would turn into
        // a path at the root. "/work" and "disc" give "/work/disc".
        if (!start.empty() && start.back() != u'/') start += u'/';
        SetDlgItemText(kPathField, (start + m_choice.proposedName).c_str());
        const std::u16string& filter = m_choice.filter;
        // "Text|*.ext|" shows "Text"; a filter without a bar is shown whole.
        SetDlgItemText(kFilterText, filter.substr(0, filter.find(u'|')).c_str());
        return TRUE;
    }

    void OnOK() override
    {
        CString typed;
        if (CWnd* field = GetDlgItem(kPathField)) field->GetWindowText(typed);
        std::u16string full;
        const DWORD refused = CheckFileChoice(m_choice, std::u16string(typed.GetString()), full);
        if (refused == OFN_OVERWRITEPROMPT) {
            // Any answer but yes returns without closing, so the user can type another name.
            if (Shell::YesNoCancelWithText(m_hWnd, ShellIds::kReplaceFile,
                                           Shell::FormatShellString(ShellIds::kReplaceFile, full)) != IDYES)
                return;
        } else if (refused != 0) {
            // Every refusal other than the overwrite question gets this one text, a missing folder
            // included.
            Shell::WarningWithText(m_hWnd, ShellIds::kNoSuchFile, Shell::FormatShellString(ShellIds::kNoSuchFile, full));
            return;
        }
        m_choice.chosen = full;
        VarnisDialog::OnOK();
    }

private:
    // The caller's object, written only on acceptance; it must outlive the dialog.
    FileChoice& m_choice;
};

} // namespace

DWORD CheckFileChoice(const FileChoice& choice, const std::u16string& typed, std::u16string& full)
{
    std::error_code error;
    std::filesystem::path path = PathOf(typed);
    // An empty initial folder leaves the path relative, and absolute() then resolves it against
    // the current folder.
    if (path.is_relative()) path = std::filesystem::path(PathOf(choice.initialFolder)) / path;
    path = std::filesystem::absolute(path, error).lexically_normal();
    // With the extension "ext", "disc" becomes "disc.ext" while "disc.v2" stays as typed. A path
    // ending in a slash has no file name and is left alone.
    if (!choice.defaultExtension.empty() && !path.has_extension() && path.has_filename())
        path += "." + Utf16ToUtf8(choice.defaultExtension);
    // Set before the checks, so that a refusal can name the path too.
    full = TextOf(path);
    // Refused whatever the flags say: an empty entry in folder "/work" gives "/work/", which names
    // no file.
    if (!path.has_filename()) return OFN_FILEMUSTEXIST;
    // Either flag demands the folder, so a missing one is reported as such before the file is
    // looked at.
    if ((choice.flags & (OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST)) && !std::filesystem::is_directory(path.parent_path(), error))
        return OFN_PATHMUSTEXIST;
    const bool exists = std::filesystem::exists(path, error);
    if ((choice.flags & OFN_FILEMUSTEXIST) && !std::filesystem::is_regular_file(path, error)) return OFN_FILEMUSTEXIST;
    if (choice.save && exists && std::filesystem::is_directory(path, error)) return OFN_FILEMUSTEXIST;
    // Tested last, so the question comes up only for a path that passed the other checks.
    if (choice.save && exists && (choice.flags & OFN_OVERWRITEPROMPT)) return OFN_OVERWRITEPROMPT;
    return 0;
}

void SetFileChoiceHook(FileChoiceHook hook)
{
    std::lock_guard<std::mutex> hold(g_hookLock);
    g_hook = std::move(hook);
}

int RunFileChoice(FileChoice& choice)
{
    FileChoiceHook hook;
    {
        std::lock_guard<std::mutex> hold(g_hookLock);
        // Copied under the lock and called outside it, so a hook may itself call SetFileChoiceHook
        // without deadlock.
        hook = g_hook;
    }
    // Removes the path of an earlier run, which would otherwise pass the tests for a non-empty
    // choice below.
    choice.chosen.clear();
    if (hook) return hook(choice) == IDOK && !choice.chosen.empty() ? IDOK : IDCANCEL;
    FileChoiceDialog dialog(choice);
    return dialog.DoModal() == IDOK && !choice.chosen.empty() ? IDOK : IDCANCEL;
}

} // namespace Varnis
