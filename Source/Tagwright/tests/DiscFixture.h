/*
 * Builds a disc model out of fakes, runs the generator on it and answers questions about the
 * resulting document. The Add methods create an object, name its files by a running number and
 * link it into the model by raw pointer, while the fixture's vectors own it. Generate hands the
 * manager to the generator and keeps the parsed result in document, which DocumentFaults and
 * Values read. The order is therefore build, Generate, query; objects added afterwards do not show
 * in the document until Generate runs again.
 */
#pragma once
// A small disc for the generator's tests: a top menu group with an intro
// movie and two pages (buttons to chapters and stills made later, arrow-key
// neighbours, a sub-picture on the first page), a story board of cuts with
// converted streams and a still list; every media file exists as an empty
// file of the test's folder. Generate writes the document and parses it.
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Base/testing/TempDir.h"
#include "FakeModel.h"
#include "Tagwright/ILTagwright.h"
#include "Xml/XmlSupport.h"

namespace TagwrightFakes {

// Widens byte by byte without decoding, so the text has to be ASCII. A two-byte UTF-8 character
// would become two unrelated UTF-16 units.
inline LString U16(const std::string& text)
{
    return LString(std::u16string(text.begin(), text.end()));
}

// The manager and the disc keep addresses of this object's members, so a fixture has to stay where
// it was constructed.
class DiscFixture {
public:
    DiscFixture()
    {
        // Runs after the members are built, so the folder already exists for File to use. The
        // slide show is not linked here: AddSlide does that, so that a disc can be without one.
        disc.jumpRoot = File("JumpRoot.m2v");
        manager.disc = &disc;
        manager.storyBoard = &storyBoard;
        manager.stills = &stillList;
    }

    LFile File(const std::string& name) { return LFile(U16(folder / name)); }

    // Passing top for a second group replaces topGroup, while both groups stay in disc.groups.
    FakeMenuGroup& AddGroup(bool top = false)
    {
        groups.push_back(std::make_unique<FakeMenuGroup>());
        disc.groups.push_back(groups.back().get());
        if (top) disc.topGroup = groups.back().get();
        return *groups.back();
    }

    // The number is the vector's size after the push, so the first menu of the fixture gets
    // Menu1.m2v. It counts across groups, which keeps the names distinct.
    FakeMenu& AddMenu(FakeMenuGroup& group)
    {
        menus.push_back(std::make_unique<FakeMenu>());
        FakeMenu& menu = *menus.back();
        menu.image = File("Menu" + std::to_string(menus.size()) + ".m2v");
        group.Add(menu);
        return menu;
    }

    // The target must outlive the button, since only its address is kept. Neighbours are not
    // worked out from the coordinates; the test sets them itself.
    FakeButton& AddButton(FakeMenu& menu, ILGlyph* target, int x = 100, int y = 50, int width = 200, int height = 40)
    {
        buttons.push_back(std::make_unique<FakeButton>());
        FakeButton& button = *buttons.back();
        button.target = target;
        button.frame.SetPositionX(x);
        button.frame.SetPositionY(y);
        button.frame.SetWidth(width);
        button.frame.SetHeight(height);
        menu.buttons.push_back(&button);
        return button;
    }

    // Audio and music are pushed in pairs, the music pointing at the audio. The returned reference
    // stays valid as the vectors grow, because they move the unique_ptr and not the object.
    FakeBgm& Music(LAudioFormat format = AUDIO_FORMAT_AC3, std::uint32_t rate = 48000)
    {
        audios.push_back(std::make_unique<FakeAudio>());
        audios.back()->file = File("Music" + std::to_string(audios.size()) + ".ac3");
        audios.back()->format = format;
        audios.back()->rate = rate;
        musics.push_back(std::make_unique<FakeBgm>());
        musics.back()->audio = audios.back().get();
        return *musics.back();
    }

    // Intro music comes from Music and uses its numbering. In the usual disc the intro therefore
    // has Music1.ac3 and the first page Music2.ac3.
    FakeAttack& Attack(bool withMusic)
    {
        attacks.push_back(std::make_unique<FakeAttack>());
        videos.push_back(std::make_unique<FakeVideo>());
        videos.back()->file = File("Attack" + std::to_string(attacks.size()) + ".m2v");
        videos.back()->frame.SetSegment(0, 5000);
        attacks.back()->video = videos.back().get();
        if (withMusic) attacks.back()->bgm = &Music();
        return *attacks.back();
    }

    // A cut of movies, each 10 s of converted streams (frames 0 to 299).
    FakeCut& AddCut(int movieCount = 1)
    {
        cuts.push_back(std::make_unique<FakeCut>());
        FakeCut& cut = *cuts.back();
        for (int movie = 0; movie < movieCount; ++movie) {
            auto source = std::make_unique<FakeImageSource>();
            // Cuts count from 1 and movies from 0: the second cut with three movies has the stems
            // Cut2-0, Cut2-1 and Cut2-2, with four files each.
            const std::string stem = "Cut" + std::to_string(cuts.size()) + "-" + std::to_string(movie);
            source->video = File(stem + ".m2v");
            source->audio = File(stem + ".ac3");
            source->first = File(stem + "-1.ac3");
            source->second = File(stem + "-2.ac3");
            source->frame.SetEndFrame(299);
            cut.movies.push_back(std::move(source));
        }
        storyBoard.cuts.push_back(&cut);
        return cut;
    }

    // The still joins the list in order of creation, so the first call gives Still1.m2v at the
    // front.
    FakeStill& AddStill()
    {
        stills.push_back(std::make_unique<FakeStill>());
        stills.back()->mpeg = File("Still" + std::to_string(stills.size()) + ".m2v");
        stillList.stills.push_back(stills.back().get());
        return *stills.back();
    }

    // A slide-show cell of 5 s of its picture movie, with pieces of music
    // given as (in, out) in ms of one music file.
    FakeSlideCell& AddSlide(std::vector<std::pair<std::uint32_t, std::uint32_t>> music = {})
    {
        slides.push_back(std::make_unique<FakeSlideCell>());
        FakeSlideCell& slide = *slides.back();
        slide.video = std::make_unique<FakeSlideUnit>(File("Slide" + std::to_string(slides.size()) + ".m2v"), 0, 5000);
        // The pieces share one file and differ only in their range: {{0, 2000}, {2000, 5000}}
        // gives two units that follow each other in SlideMusic.pcm.
        for (const auto& [in, out] : music)
            slide.music.push_back(std::make_unique<FakeSlideUnit>(File("SlideMusic.pcm"), in, out));
        slideShow.cells.push_back(&slide);
        // Set on each call, though the first is enough. Without a slide the manager keeps whatever
        // slideShow it started with.
        manager.slideShow = &slideShow;
        return slide;
    }

    // The usual disc: a top group with an intro movie (with music) and two
    // pages, the first with a sub-picture and two buttons side by side
    // leading to the first cut and the first still; two cuts, two stills.
    void MakeUsualDisc()
    {
        // Cuts and stills come before the pages because the buttons need their addresses as
        // targets.
        FakeCut& first = AddCut(1);
        AddCut(3);
        FakeStill& still = AddStill();
        AddStill();
        FakeMenuGroup& top = AddGroup(true);
        top.attack = &Attack(true);
        FakeMenu& page = AddMenu(top);
        page.subPicturePath = File("SubPicture1.bmp").GetPathName();
        page.bgm = &Music();
        FakeButton& left = AddButton(page, &first, 100, 50, 200, 40);
        FakeButton& right = AddButton(page, &still, 400, 50, 200, 40);
        // Both directions are set by hand; one assignment would make the neighbours one-sided.
        left.adjoin[ADJOIN_RIGHT] = &right;
        right.adjoin[ADJOIN_LEFT] = &left;
        FakeMenu& second = AddMenu(top);
        AddButton(second, &storyBoard, 100, 300, 100, 30);
        disc.startGlyph = &top;
    }

    std::string Path() const { return folder / "dvdml.xml"; }

    // Returns what the generator reports. A document that was written but could not be parsed
    // still gives true, and DocumentFaults then answers "no document".
    bool Generate(bool preview = false)
    {
        ILTagwright* generator = CreateTagwright(manager);
        const bool result =
            preview ? generator->GeneratePreviewDvdml(U16(Path())) : generator->GenerateDvdml(U16(Path()));
        generator->Release();
        // Cleared before the result is looked at, so that after a failed run the queries cannot
        // read the document of an earlier one.
        document.reset();
        if (result) Discaro::Xml::ParseFile(Path(), document);
        // The root's xmlns puts every element into that namespace when the
        // document is read back; the queries name elements without one.
        if (document) DropNamespaces(xmlDocGetRootElement(document.get()));
        // The variable's value is the path of the copy, which outlasts the temporary folder.
        if (result && keep) TestSupport::WriteFile(std::getenv("TAGWRIGHT_KEEP"), TestSupport::ReadFile(Path()));
        return result;
    }

    // Goes along the siblings and recurses into the children. Attributes hang on a separate list
    // and keep their namespace, so prefixed ones still need their prefix. Only the pointers are
    // cleared; the declarations stay with the document, which frees them.
    static void DropNamespaces(xmlNode* node)
    {
        for (; node; node = node->next) {
            node->ns = nullptr;
            DropNamespaces(node->children);
        }
    }

    // Every glyph of the model has forgotten its element.
    bool NoGlyphHoldsAnId() const
    {
        // Goes through the fixture's own lists, so objects the generator did not reach are checked
        // too. A button must also have no requests left over.
        for (auto& group : groups)
            if (group->GetDvdmlId() != 0) return false;
        for (auto& menu : menus)
            if (menu->GetDvdmlId() != 0) return false;
        for (auto& button : buttons)
            if (button->GetDvdmlId() != 0 || !button->requests.empty()) return false;
        for (auto& cut : cuts)
            if (cut->GetDvdmlId() != 0) return false;
        for (auto& still : stills)
            if (still->GetDvdmlId() != 0) return false;
        return storyBoard.GetDvdmlId() == 0 && stillList.GetDvdmlId() == 0 && slideShow.GetDvdmlId() == 0;
    }

    // What is wrong with the document read back, one line a fault: IDs that
    // repeat, references (by ID or label) that name no element of the right
    // kind, sources that do not exist, attributes out of order.
    std::vector<std::string> DocumentFaults() const
    {
        std::vector<std::string> faults;
        if (!document) return {"no document"};
        std::map<std::string, std::string> kindOfId; // ID -> element name
        std::map<std::string, std::string> kindOfLabel; // Label -> element name
        std::vector<std::pair<std::string, std::string>> references; // (element@attribute, value)
        // The whole tree is walked before a reference is judged, because a reference may point to
        // an element that comes later in the document.
        Walk(xmlDocGetRootElement(document.get()), kindOfId, kindOfLabel, references, faults);
        // The kind an ID reference must name. A key is an attribute, or element@attribute where
        // the plain attribute means something else: Color is an ID reference on BTNI but a label
        // elsewhere. Two kinds separated by a space are alternatives.
        static const std::map<std::string, std::string> byId = {
            {"PGC", "PGCI"},
            {"Cell", "CELL"},
            {"Stream", "AST SPST"},
            {"Audio", "AST"},
            {"Normal", "SPST"},
            {"Button", "BTN"},
            {"BTNI@Color", "BTN_COLI"},
            {"Bitmap", "BMP"},
            {"PGN", "PG"},
            {"PTTN", "PG"},
            {"VTS_TTN", "TTU"},
            {"PGCN", "PGCI_SRP"},
            {"CN", "C"},
            {"TTN", "TTU"},
            {"VTSN", "VTS"},
        };
        static const std::map<std::string, std::string> byLabel = {
            {"Color", "COLOR"},      {"Background", "COLOR"}, {"Pattern", "COLOR"},
            {"Emphasis-1", "COLOR"}, {"Emphasis-2", "COLOR"}, {"Upper", "BTN"},
            {"Lower", "BTN"},        {"Left", "BTN"},         {"Right", "BTN"},
        };
        for (const auto& [where, value] : references) {
            const std::string element = where.substr(0, where.find('@'));
            const std::string attribute = where.substr(where.find('@') + 1);
            // The specific key is tried first. With the plain one first, a key such as BTNI@Color
            // could be passed over for a more general rule.
            auto rule = byId.find(element + "@" + attribute);
            if (rule == byId.end()) rule = byId.find(attribute);
            if (rule != byId.end()) {
                const auto found = kindOfId.find(value);
                // The spaces around both sides make the search match whole words. Without them a
                // PG would pass where a PGCI is required, since "PG" is part of "PGCI".
                if (found == kindOfId.end() ||
                    (" " + rule->second + " ").find(" " + found->second + " ") == std::string::npos)
                    faults.push_back(where + "=" + value + " names no " + rule->second);
                continue;
            }
            if (element == "SET_CONTR") continue; // contrasts, under the colours' names
            const auto labelRule = byLabel.find(attribute);
            // An attribute in neither table is taken as a plain value and not as a reference.
            if (labelRule == byLabel.end()) continue;
            const auto found = kindOfLabel.find(value);
            if (found == kindOfLabel.end() || found->second != labelRule->second)
                faults.push_back(where + "=" + value + " labels no " + labelRule->second);
        }
        return faults;
    }

    // Visits the elements in document order and adds to the four collections of the caller, so one
    // call covers the whole tree. Text and comment nodes are skipped.
    static void Walk(xmlNode* node, std::map<std::string, std::string>& kindOfId,
                     std::map<std::string, std::string>& kindOfLabel,
                     std::vector<std::pair<std::string, std::string>>& references, std::vector<std::string>& faults)
    {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            const std::string element = reinterpret_cast<const char*>(node->name);
            std::vector<std::string> names;
            for (xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
                const std::string name = Discaro::Xml::QualifiedName(attribute);
                std::string value;
                Discaro::Xml::GetAttribute(node, name, value);
                names.push_back(name);
                if (name == "ID") {
                    if (!kindOfId.emplace(value, element).second) faults.push_back("ID " + value + " repeats");
                } else if (name == "Label") {
                    // Unlike an ID, a repeated label is not reported; the first element to carry
                    // it decides its kind.
                    kindOfLabel.emplace(value, element);
                } else if (name == "Source") {
                    if (::access(value.c_str(), F_OK) != 0) faults.push_back("missing source " + value);
                } else {
                    references.emplace_back(element + "@" + name, value);
                }
            }
            // The namespace attributes of the root come back as declarations.
            if (element != "DVDVideo") {
                if (names.empty() || names.front() != "ID") faults.push_back(element + " does not start with ID");
                // Starts at 2 because ID leads whatever its spelling; the rest must ascend
                // strictly in byte order. ID, Audio, Cell passes, while ID, Cell, Audio gives
                // "Cell before Audio".
                for (std::size_t index = 2; index < names.size(); ++index)
                    if (!(names[index - 1] < names[index]))
                        faults.push_back(element + ": " + names[index - 1] + " before " + names[index]);
            }
            Walk(node->children, kindOfId, kindOfLabel, references, faults);
        }
    }

    // The string values of the nodes the XPath selects, in document order.
    std::vector<std::string> Values(const std::string& xpath) const
    {
        std::vector<std::string> values;
        xmlXPathContextPtr context = xmlXPathNewContext(document.get());
        xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context);
        if (result && result->type == XPATH_NODESET && result->nodesetval) {
            for (int index = 0; index < result->nodesetval->nodeNr; ++index) {
                // libxml2 allocates this text for the caller, hence the xmlFree after it has been
                // copied.
                xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[index]);
                values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
                xmlFree(text);
            }
        } else if (result && result->type == XPATH_NUMBER) {
            values.push_back(std::to_string(static_cast<long long>(result->floatval)));
        } else if (result && result->type == XPATH_BOOLEAN) {
            values.push_back(result->boolval ? "true" : "false");
        }
        xmlXPathFreeObject(result);
        xmlXPathFreeContext(context);
        return values;
    }
    // The marker keeps "nothing matched" apart from an attribute that exists but is empty.
    std::string Value(const std::string& xpath) const
    {
        const auto values = Values(xpath);
        return values.empty() ? std::string("<none>") : values.front();
    }
    // Counts values, so pass a path that selects nodes: an expression such as count(//BTN) is one
    // number and gives 1.
    std::size_t Count(const std::string& xpath) const { return Values(xpath).size(); }

    // Declared first and so destroyed last: the folder outlives the fakes and the document that
    // refer to files in it.
    TestSupport::TempDir folder;
    bool keep = std::getenv("TAGWRIGHT_KEEP") != nullptr;
    FakeDvd disc;
    FakeCutList storyBoard;
    FakeStillList stillList;
    FakeSlideShow slideShow;
    FakeManager manager;
    // These vectors own the fakes; the model above holds bare pointers to them. Removing an entry
    // would leave such a pointer dangling.
    std::vector<std::unique_ptr<FakeMenuGroup>> groups;
    std::vector<std::unique_ptr<FakeMenu>> menus;
    std::vector<std::unique_ptr<FakeButton>> buttons;
    std::vector<std::unique_ptr<FakeAudio>> audios;
    std::vector<std::unique_ptr<FakeBgm>> musics;
    std::vector<std::unique_ptr<FakeVideo>> videos;
    std::vector<std::unique_ptr<FakeAttack>> attacks;
    std::vector<std::unique_ptr<FakeCut>> cuts;
    std::vector<std::unique_ptr<FakeStill>> stills;
    std::vector<std::unique_ptr<FakeSlideCell>> slides;
    Discaro::Xml::DocumentPtr document;
};

} // namespace TagwrightFakes
