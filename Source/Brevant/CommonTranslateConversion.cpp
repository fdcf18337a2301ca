/*
 * Runs the work that a preview and a write share as a chain of sub-states, 3001 to 3006, inside
 * one state of the top stage. On entry a step attaches its package's observers, then starts the
 * work or, in the first three steps, posts the done event itself when there is nothing to do. The
 * done event moves the chain on by one; a failure or an abort takes it straight to 3006. Observers
 * come off on exit, so a package reports to the translate handler just while its step is current.
 * The last step leaves the DVDML file with the top stage for the disc build.
 */
#include "CommonTranslateConversion.h"

#include <exception>

#include "Authorly/ILAuthorly.h"
#include "ConversionTopStage.h"
#include "Cutlane/ILCutlane.h"
#include "Photarch/ILPhotarch.h"
#include "Utility/Exceptions.h"
#include "Utility/LDebug.h"
#include "Utility/LTemporaryNameCreator.h"
#include "Utility/LUnique.h"

namespace Quickora {

namespace {

// The cast is unchecked. It holds because createStates adds these states to a
// StageCommonTranslateConversion and to no other stage.
StageCommonTranslateConversion& CommonOf(LStage& stage)
{
    return static_cast<StageCommonTranslateConversion&>(stage);
}

// Lets a skipped step end the way a finished one does: the same done id goes through the stage's
// Post, so skipping needs no transition of its own.
void PostDone(StageCommonTranslateConversion& common, std::int32_t eventId)
{
    common.Post(new EventConversionMode(eventId));
}

// 3001: the DVD image sources of the story board's movies.
class ConversionCommonSubWaitForTranslateState : public BaseVarnisState {
public:
    explicit ConversionCommonSubWaitForTranslateState(StageCommonTranslateConversion* stage)
        : BaseVarnisState(COMMON_WAIT_FOR_TRANSLATE, stage)
    {
    }
    void OnEnter(LStage& stage) override
    {
        StageCommonTranslateConversion& common = CommonOf(stage);
        // The observers go on before anything is prepared or started, so that no report from the
        // movies is missed.
        common.Top().Translate().AttachCutlaneObserver(common.Movies());
        common.Movies().AttachObservers();
        // Prepared whether or not the batches are then used.
        const int tasks = common.Movies().PrepareDvdImageSources();
        // All three must hold. With two cuts on the story board and a movie title wanted, a task
        // count of 0 still skips, since no work would be there to report done.
        if (common.Producer().ShouldCreateMovieTitle() && common.Movies().GetStoryBoardCutCount() != 0 &&
            tasks != 0) {
            // Set ahead of the start, so that the first progress report already finds the count in
            // place.
            common.Top().Translate().SetMovieTaskCount(static_cast<std::uint32_t>(tasks));
            Varnis::LFILE_LOG(u"StageCommonTranslateConversion::CreateDvdImageSourceMovie Create "
                              u"DvdImageSourceMovie Started\n");
            common.Movies().StartCreatingDvdImageSources();
            return;
        }
        Varnis::LFILE_LOG(u"StageCommonTranslateConversion::CreateDvdImageSourceMovie Skip Creating "
                          u"DvdImageSourceMovie\n");
        // Without this the chain would stay in 3001, as nothing was started that could report
        // done.
        PostDone(common, CONVERSION_SOURCES_DONE);
    }
    void OnExit(LStage& stage) override
    {
        StageCommonTranslateConversion& common = CommonOf(stage);
        // Undoes OnEnter in reverse order. This is right for a skipped step too, because OnEnter
        // attaches before it decides.
        common.Movies().DetachObservers();
        common.Top().Translate().DetachCutlaneObserver(common.Movies());
    }
    void OnEvent(LStage& stage) override
    {
        if (!IsAbortRequest(stage)) return;
        StageCommonTranslateConversion& common = CommonOf(stage);
        // The order matters: stop, wait until the cut conversion has come to rest, and only then
        // tell of the abort. The aborted event makes the chain leave this state, and the movies
        // should be quiet before their observers come off. The wait holds up the thread that
        // dispatches the event.
        common.Movies().StopCutConversion();
        common.Movies().WaitForCutConversion();
        common.Top().Translate().SendAbortedEvent();
    }
};

// 3002: the stills' MPEG encoding, when a still title or a slide show
// wants it and photo content is on.
class ConversionCommonSubConvertStillState : public BaseVarnisState {
public:
    explicit ConversionCommonSubConvertStillState(StageCommonTranslateConversion* stage)
        : BaseVarnisState(COMMON_CONVERT_STILL, stage)
    {
    }
    void OnEnter(LStage& stage) override
    {
        StageCommonTranslateConversion& common = CommonOf(stage);
        common.Top().Translate().AttachPhotarchObserver(common.Stills());
        Varnis::ILAuthorly& producer = common.Producer();
        // Either of the two consumers is enough, but stills and photo content are both required.
        // Five stills with no still title and a slide show wanted are encoded; the same five with
        // photo content off are skipped.
        if (common.Stills().GetStillCount() != 0 &&
            (producer.ShouldCreateStillTitle() || producer.ShouldCreateSlideShow()) &&
            producer.ShouldUsePhotoContent()) {
            Varnis::LFILE_LOG(u"StageCommonTranslateConversion::CreateDvdImageSourceStill Create "
                              u"DvdImageSourceStill Started\n");
            common.Stills().EncodeStillsToMpeg();
            return;
        }
        Varnis::LFILE_LOG(u"StageCommonTranslateConversion::CreateDvdImageSourceStill Skip Creating "
                          u"DvdImageSourceStill\n");
        PostDone(common, CONVERSION_STILLS_DONE);
    }
    void OnExit(LStage& stage) override
    {
        StageCommonTranslateConversion& common = CommonOf(stage);
        // Attached on both paths of OnEnter, so detached without asking which one was taken.
        common.Top().Translate().DetachPhotarchObserver(common.Stills());
    }
    // The still package reports the stopped encoding itself (1008).
    void OnEvent(LStage& stage) override
    {
        if (IsAbortRequest(stage)) CommonOf(stage).Stills().AbortConversions();
    }
};

// 3003: the slide show's movie.
class ConversionCommonSubCreateSlideShowState : public BaseVarnisState {
public:
    explicit ConversionCommonSubCreateSlideShowState(StageCommonTranslateConversion* stage)
        : BaseVarnisState(COMMON_CREATE_SLIDE_SHOW, stage)
    {
    }
    void OnEnter(LStage& stage) override
    {
        StageCommonTranslateConversion& common = CommonOf(stage);
        // Attached ahead of the decision, because OnExit detaches unconditionally.
        common.AttachProducerObservers();
        Varnis::ILAuthorly& producer = common.Producer();
        // Repeats the photo content and still count tests of 3002, so a slide show is not asked
        // for when that step had no stills to encode for it.
        if (producer.ShouldCreateSlideShow() && producer.ShouldUsePhotoContent() &&
            common.Stills().GetStillCount() != 0) {
            Varnis::LFILE_LOG(u"StageCommonTranslateConversion::GenerateSlideShow GenerateSlideShow Started\n");
            producer.GenerateSlideShow();
            return;
        }
        Varnis::LFILE_LOG(u"StageCommonTranslateConversion::GenerateSlideShow Skip GenerateSlideShow\n");
        PostDone(common, CONVERSION_SLIDE_SHOW_DONE);
    }
    void OnExit(LStage& stage) override { CommonOf(stage).DetachProducerObservers(); }
    // The producer reports the stopped generation itself (1008).
    void OnEvent(LStage& stage) override
    {
        if (IsAbortRequest(stage)) CommonOf(stage).Producer().AbortGenerateSlideShow();
    }
};

// 3004: the menus, as the user edited them.
class ConversionCommonSubCreateMenuState : public BaseVarnisState {
public:
    explicit ConversionCommonSubCreateMenuState(StageCommonTranslateConversion* stage)
        : BaseVarnisState(COMMON_CREATE_MENU, stage)
    {
    }
    void OnEnter(LStage& stage) override
    {
        StageCommonTranslateConversion& common = CommonOf(stage);
        common.AttachProducerObservers();
        // There is no skip branch here: the step ends with the menus' done report, a failure or an
        // abort.
        common.Producer().CreateMenus();
    }
    void OnExit(LStage& stage) override { CommonOf(stage).DetachProducerObservers(); }
    void OnEvent(LStage& stage) override
    {
        if (!IsAbortRequest(stage)) return;
        StageCommonTranslateConversion& common = CommonOf(stage);
        // The cancel comes first, and the aborted event is sent from here, in contrast to the
        // slide show, where the producer reports the stop.
        common.Producer().CancelCreateMenus();
        common.Top().Translate().SendAbortedEvent();
    }
};

// 3005: the DVDML document, a preview one or a full one; the one of the
// run before is deleted first.
class ConversionCommonSubCreateDvdmlState : public BaseVarnisState {
public:
    explicit ConversionCommonSubCreateDvdmlState(StageCommonTranslateConversion* stage)
        : BaseVarnisState(COMMON_CREATE_DVDML, stage)
    {
    }
    void OnEnter(LStage& stage) override
    {
        StageCommonTranslateConversion& common = CommonOf(stage);
        common.AttachProducerObservers();
        ConversionTopStage& top = common.Top();
        const bool preview = top.IsPreview();
        // StoreDvdmlFile below overwrites the pointer without freeing it, so leaving this out
        // would leak the old object and keep its file on the disk.
        top.ReleaseDvdmlFile();
        Varnis::LString name;
        // The name comes back through the last argument; an empty one is the sign of failure
        // tested below.
        Varnis::LTemporaryNameCreator::CreateTempFileName(Varnis::LUnique::GetInstance()->GetWorkFolder().GetPath(),
                                                          u"LOM", u"xml", name);
        Varnis::LFILE_LOG(preview ? u"StageCommonTranslateConversion::CreatePreviewDvdml DVDML File Name : %s\n"
                                  : u"StageCommonTranslateConversion::CreateDvdml DVDML File Name : %s\n",
                          name.GetString());
        if (name.IsEmpty()) {
            // No name was to be had: the producer is not handed an empty one,
            // and the run fails as a failed document would.
            top.Translate().PublishDvdmlFailed();
            return;
        }
        if (preview)
            common.Producer().GeneratePreviewDvdml(name);
        else
            common.Producer().GenerateDvdml(name);
        // From here the file belongs to the top stage. It is kept for the build in 4000 or 6000
        // and removed by the next ReleaseDvdmlFile.
        top.StoreDvdmlFile(name);
    }
    void OnExit(LStage& stage) override { CommonOf(stage).DetachProducerObservers(); }
    // The generation already queued runs on; its late end finds the run over.
    void OnEvent(LStage& stage) override
    {
        if (IsAbortRequest(stage)) CommonOf(stage).Top().Translate().SendAbortedEvent();
    }
};

// Resting place of the sub-stage, without an outgoing transition or work on entry. What comes next
// is up to the top stage, whose own transitions react to the DVDML done, failed and aborted
// events.
class ConversionCommonSubTranslateEndState : public BaseVarnisState {
public:
    explicit ConversionCommonSubTranslateEndState(StageCommonTranslateConversion* stage)
        : BaseVarnisState(COMMON_TRANSLATE_END, stage)
    {
    }
};

} // namespace

// ---------------------------------------------------------------------------

StageCommonTranslateConversion::StageCommonTranslateConversion(BaseVarnisState* owner, ConversionTopStage& top,
                                                               Varnis::ILCutlane& movies, Varnis::ILPhotarch& stills,
                                                               Varnis::ILAuthorly& producer)
    : StageBaseVarnis(owner), m_top(top), m_movies(movies), m_stills(stills), m_producer(producer)
{
    // The states must exist before the loop below looks them up by id.
    createStates();
    LState* end = GetState(COMMON_TRANSLATE_END);
    // Pairs of a step and the event that ends it. A new step needs a row here, an id in sequence
    // and a state in createStates.
    const std::int32_t steps[][2] = {
        {COMMON_WAIT_FOR_TRANSLATE, CONVERSION_SOURCES_DONE}, {COMMON_CONVERT_STILL, CONVERSION_STILLS_DONE},
        {COMMON_CREATE_SLIDE_SHOW, CONVERSION_SLIDE_SHOW_DONE}, {COMMON_CREATE_MENU, CONVERSION_MENUS_DONE},
        {COMMON_CREATE_DVDML, CONVERSION_DVDML_DONE},
    };
    // Gives a step three transitions. For 3002 the stills' done event leads to 3003, while failed
    // and aborted lead to 3006. The next step is found by adding 1, so the ids have to stay
    // consecutive.
    for (const auto& [stateId, doneEvent] : steps) {
        LState* state = GetState(stateId);
        // The step after 3005 is the end.
        LState* next = GetState(stateId + 1);
        state->AddTransition(doneEvent, next);
        state->AddTransition(CONVERSION_FAILED, end);
        state->AddTransition(CONVERSION_ABORTED, end);
    }
}

StageCommonTranslateConversion::~StageCommonTranslateConversion() = default;

void StageCommonTranslateConversion::createStates()
{
    try {
        // A state the stage refuses is still owned here, so it is deleted before the throw. The
        // catch below then raises the same exception anew.
        const auto add = [this](BaseVarnisState* state) {
            if (!AddState(state)) {
                delete state;
                throw Varnis::OutOfMemoryException("StageCommonTranslateConversion::createStates");
            }
        };
        add(new ConversionCommonSubWaitForTranslateState(this));
        add(new ConversionCommonSubConvertStillState(this));
        add(new ConversionCommonSubCreateSlideShowState(this));
        add(new ConversionCommonSubCreateMenuState(this));
        add(new ConversionCommonSubCreateDvdmlState(this));
        add(new ConversionCommonSubTranslateEndState(this));
    } catch (...) {
        throw Varnis::OutOfMemoryException("StageCommonTranslateConversion::createStates");
    }
}

void StageCommonTranslateConversion::Begin()
{
    Start(GetState(COMMON_WAIT_FOR_TRANSLATE));
}

void StageCommonTranslateConversion::End()
{
    // Reached on leaving state 3000, after success, failure and abort alike.
    m_producer.ReleaseDvdMenuCreateManager();
}

void StageCommonTranslateConversion::AttachProducerObservers()
{
    // Shared by 3003, 3004 and 3005, which pair it with DetachProducerObservers in OnExit.
    m_top.Translate().AttachAuthorlyObserver(m_producer);
    m_top.Translate().AttachOvenryObserver(m_producer);
    m_producer.AttachSlideShowObserver();
}

void StageCommonTranslateConversion::DetachProducerObservers()
{
    m_producer.DetachSlideShowObserver();
    m_top.Translate().DetachOvenryObserver(m_producer);
    m_top.Translate().DetachAuthorlyObserver(m_producer);
}

// ---------------------------------------------------------------------------

ConversionCommonTranslateState::ConversionCommonTranslateState(StageBaseVarnis* stage, ConversionTopStage& top,
                                                               Varnis::ILCutlane& movies, Varnis::ILPhotarch& stills,
                                                               Varnis::ILAuthorly& producer)
    : BaseVarnisState(CONVERSION_COMMON_TRANSLATE, stage)
{
    try {
        m_common = new StageCommonTranslateConversion(this, top, movies, stills, producer);
    } catch (...) {
        throw Varnis::OutOfMemoryException("ConversionCommonTranslateState::ConversionCommonTranslateState");
    }
    // From here the base owns the sub-stage, which is why the destructor does not delete m_common.
    SetSubStage(m_common);
}

ConversionCommonTranslateState::~ConversionCommonTranslateState() = default;

void ConversionCommonTranslateState::OnEnter(LStage&)
{
    m_common->Begin();
}

void ConversionCommonTranslateState::OnExit(LStage&)
{
    m_common->End();
}

} // namespace Quickora
