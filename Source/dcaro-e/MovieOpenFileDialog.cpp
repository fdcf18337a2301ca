/*
 * Shows one folder at a time in a modal list and collects the full paths of the files selected
 * there. The constructor reduces the filter string to patterns, OnInitDialog settles the starting
 * folder, and Show rebuilds the list on each move up or down. List row i stands for m_entries[i],
 * and a trailing '/' in an entry marks it as a folder, so the selection handlers need not ask the
 * disk again.
 */
#include "MovieOpenFileDialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Base/Utf8.h"
#include "MovieEditRules.h"

namespace Varnis {

namespace {

constexpr UINT kTemplate = 20300;
constexpr int kFolderText = 1001;
constexpr int kList = 1002;
constexpr int kUp = 1003;

std::string Narrow(const std::u16string& text)
{
    return Discaro::Text::Utf16ToUtf8(text, U'\uFFFD');
}

std::u16string Wide(const std::string& text)
{
    return Discaro::Text::Utf8ToUtf16(text);
}

} // namespace

BEGIN_MESSAGE_MAP(MovieOpenFileDialog, CDialog)
    ON_BN_CLICKED(kUp, OnUp)
    ON_NOTIFY(NM_DBLCLK, kList, OnActivate)
END_MESSAGE_MAP()

MovieOpenFileDialog::MovieOpenFileDialog(const std::u16string& folder, const std::u16string& filter, CWnd* owner,
                                         Taken taken)
    : CDialog(kTemplate, owner), m_folder(folder), m_patterns(MovieEdit::FirstFilterPatterns(filter)),
      m_taken(std::move(taken))
{
}

// Folders are listed whatever the patterns say, since matches may lie deeper. A folder that cannot
// be opened gives an empty list.
std::vector<std::u16string> MovieOpenFileDialog::ListFolder(const std::u16string& folder,
                                                             const std::vector<std::u16string>& patterns,
                                                             const Taken& taken)
{
    std::vector<std::u16string> folders, files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(Narrow(folder), error)) {
        const std::u16string name = Wide(entry.path().filename().string());
        if (name.empty() || name[0] == u'.') continue;
        std::error_code kindError;
        // An entry whose kind cannot be read counts as a file and does not end the listing.
        if (entry.is_directory(kindError))
            folders.push_back(name + u"/");
        else if (MovieEdit::MatchesPatterns(name, patterns) &&
                 (!taken || taken((folder == u"/" ? folder : folder + u"/") + name)))
            files.push_back(name);
    }
    // The order is by UTF-16 code unit, so "Zoo" comes before "alpha".
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    folders.insert(folders.end(), files.begin(), files.end());
    return folders;
}

BOOL MovieOpenFileDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_list.SubclassDlgItem(kList, this);
    LVCOLUMNW column{};
    column.mask = LVCF_WIDTH | LVCF_TEXT;
    column.cx = 400;
    column.pszText = const_cast<LPWSTR>(u"Name");
    m_list.InsertColumn(0, &column);
    std::error_code error;
    if (m_folder.empty() || !std::filesystem::is_directory(Narrow(m_folder), error))
        m_folder = Wide(std::filesystem::current_path(error).string());
    Show(m_folder);
    return TRUE;
}

void MovieOpenFileDialog::Show(const std::u16string& folder)
{
    m_folder = folder;
    while (m_folder.size() > 1 && m_folder.back() == u'/') m_folder.pop_back();
    SetDlgItemText(kFolderText, m_folder.c_str());
    m_entries = ListFolder(m_folder, m_patterns, m_taken);
    m_list.DeleteAllItems();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = static_cast<int>(i);
        item.pszText = const_cast<LPWSTR>(m_entries[i].c_str());
        m_list.InsertItem(&item);
    }
}

bool MovieOpenFileDialog::EnterSelectedFolder()
{
    const int first = m_list.GetNextItem(-1, LVNI_SELECTED);
    if (first < 0 || static_cast<std::size_t>(first) >= m_entries.size()) return false;
    const std::u16string& name = m_entries[static_cast<std::size_t>(first)];
    if (name.back() != u'/') return false;
    // The new path is built before Show replaces m_entries, which name refers into.
    Show((m_folder == u"/" ? m_folder : m_folder + u"/") + name);
    return true;
}

void MovieOpenFileDialog::OnActivate(NMHDR*, LRESULT* result)
{
    // A double click on empty space selects nothing and must not confirm the box.
    if (!EnterSelectedFolder() && m_list.GetNextItem(-1, LVNI_SELECTED) >= 0) OnOK();
    if (result) *result = 0;
}

void MovieOpenFileDialog::OnUp()
{
    // The parent of "/" is "/" itself, so going up from the root lists it again.
    const std::filesystem::path parent = std::filesystem::path(Narrow(m_folder)).parent_path();
    if (!parent.empty()) Show(Wide(parent.string()));
}

void MovieOpenFileDialog::OnOK()
{
    // Folders precede files, so the first row of a mixed selection is a folder and OK enters it.
    if (EnterSelectedFolder()) return;
    m_paths.clear();
    for (int i = m_list.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_list.GetNextItem(i, LVNI_SELECTED)) {
        if (static_cast<std::size_t>(i) >= m_entries.size()) break;
        const std::u16string& name = m_entries[static_cast<std::size_t>(i)];
        if (name.back() == u'/') continue;
        m_paths.push_back((m_folder == u"/" ? m_folder : m_folder + u"/") + name);
    }
    // With no file selected the box stays open, so IDOK comes with at least one path.
    if (m_paths.empty()) return;
    EndDialog(IDOK);
}

} // namespace Varnis
