#pragma once
// The open-file dialog of the movie import: a folder's files that match the
// first pattern group of a filter string ("Video files|*.mpg;*.vob|All
// files|*.*||"), several selectable, folders entered by a double click or
// OK. The windowing layer has no common open-file dialog of its own.
#include <functional>
#include <string>
#include <vector>

#include "User/Controls.h"
#include "Mfc/AfxCtrl.h"
#include "Mfc/AfxDialog.h"
#include "Mfc/AfxListCtrl.h"

namespace Varnis {

class MovieOpenFileDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    // Whether the movie package takes the file at a path: the extensions
    // of a filter cannot tell (an AVI or MP4 may hold a picture size or
    // codec no disc can carry), so a file is listed only when this says so.
    using Taken = std::function<bool(const std::u16string& path)>;
    MovieOpenFileDialog(const std::u16string& folder, const std::u16string& filter, CWnd* owner, Taken taken = {});
    // The chosen paths, in list order, after IDOK.
    const std::vector<std::u16string>& GetPaths() const { return m_paths; }
    // The folder's entries as shown: folders first (with a trailing '/'),
    // then the matching files that `taken` (when given) accepts, each group
    // by name.
    static std::vector<std::u16string> ListFolder(const std::u16string& folder,
                                                  const std::vector<std::u16string>& patterns,
                                                  const Taken& taken = {});

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnUp();
    void OnActivate(NMHDR* header, LRESULT* result);

private:
    void Show(const std::u16string& folder);
    bool EnterSelectedFolder();
    CListCtrl m_list;
    std::u16string m_folder;
    std::vector<std::u16string> m_patterns;
    Taken m_taken;
    std::vector<std::u16string> m_entries;
    std::vector<std::u16string> m_paths;
};

} // namespace Varnis
