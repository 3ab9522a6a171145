/*
 * Splits one drawing context into pages of camera tiles and repaints them as states, times and
 * pictures arrive. A state change goes from the Screen to a tile, which stores it and works out
 * anew which displays show; a redraw of the tile's rectangle then paints background, displays and
 * border, in that order, and ends with the context's update. A picture starts in the tile, which
 * draws it and asks its owner to redraw the region on top. The wake flags that tiles return are
 * gathered with |= and handed to resumeAnimator after the drawing lock is released, because the
 * animator's mutex comes before that lock.
 */
#include "screen/Screen.h"

#include <algorithm>

#include "foundation/DateFormat.h"
#include "screen/DrawingContexts.h"
#include "screen/TimePatterns.h"

namespace screen {

namespace {

// The tile's display resources: colour 0 the text (the tile's colour 3), colour 1 the black
// halo, font 2 the tile's font 7.
PaintableResources textResources(const PaintableResources& tile) {
    PaintableResources text;
    text.setColour(0, tile.colour(3));
    text.setColour(1, 0xFF000000);
    // Without a font 7 no font 2 is set, and a lookup of it answers null.
    if (const QFont* font = tile.font(7)) {
        text.setFont(2, *font);
    }
    return text;
}

constexpr StringFormat titleFormat{StringAlignment::Near, StringAlignment::Near};
// Why a tile waits (its note) is a sentence or two: on a small tile it goes on below, never
// past the tile's edge.
constexpr StringFormat noteFormat{StringAlignment::Near, StringAlignment::Near, true};
constexpr StringFormat timeFormat{StringAlignment::Center, StringAlignment::Far};

// Edges that merely touch do not count: a rectangle at x 0 of width 100 and one at x 100 share no
// pixel. The far edge is x + width, since QRect::right() is one less.
bool overlaps(const QRect& a, const QRect& b) {
    return a.x() < b.x() + b.width() && a.y() < b.y() + b.height() && b.x() < a.x() + a.width() &&
           b.y() < a.y() + a.height();
}

}  // namespace

// ---- CameraLayer ----

CameraLayer::CameraLayer(Container& owner, int index, const PaintableResources& resources,
                         OsdAnimator& animator)
    : _owner(owner),
      _index(index),
      _resources(resources),
      _titleDisplay(textResources(resources), titleFormat),
      _timeDisplay(textResources(resources), timeFormat),
      _connectingAnimation(animator, owner.context()) {}

// The texts and visible flags are kept by the displays and not in _state, so they are filled into
// the copy here, under the same lock as the rest.
CameraLayer::State CameraLayer::state() const {
    foundation::MutexLock lock(_mutex);
    State copy = _state;
    copy.titleText = _titleDisplay.text();
    copy.timeText = _timeDisplay.text();
    copy.titleVisible = _titleDisplay.isVisible();
    copy.timeVisible = _timeDisplay.isVisible();
    copy.ptzVisible = _ptzIcon.isVisible();
    copy.disconnectedVisible = _disconnectedIcon.isVisible();
    copy.connectingVisible = _connectingAnimation.isVisible();
    return copy;
}

QRect CameraLayer::rect() const {
    foundation::MutexLock lock(_mutex);
    return _rect;
}

// Derives what shows from visibility, status, connection state, covert level and PTZ, so it has to
// run after a change to one of these. The answer is true just when the connecting animation is
// left showing; a hidden tile or one at status 0 answers false and so does not wake the animator.
bool CameraLayer::updateDisplayVisibility() {
    if (!isVisible() || _state.status == 0) {
        _titleDisplay.setVisible(false);
        _timeDisplay.setVisible(false);
        _ptzIcon.setVisible(false);
        _disconnectedIcon.setVisible(false);
        _connectingAnimation.setVisible(false);
        return false;
    }
    const bool ptz = _state.ptzAvailable && _state.covert != 2;
    switch (_state.status) {
        case 1:
            _titleDisplay.setVisible(true);
            _timeDisplay.setVisible(false);
            _ptzIcon.setVisible(false);
            break;
        case 2:
            _titleDisplay.setVisible(true);
            _timeDisplay.setVisible(_state.covert != 2);
            _ptzIcon.setVisible(ptz);
            break;
        case 3:
            _titleDisplay.setVisible(true);
            _timeDisplay.setVisible(false);
            _ptzIcon.setVisible(ptz);
            break;
        // Any other status leaves the title, time and PTZ icon as they were; the two connection
        // displays below still follow the connection state.
        default:
            break;
    }
    _disconnectedIcon.setVisible(_state.connectionState == kDisconnected);
    const bool connecting = _state.connectionState == kConnecting;
    _connectingAnimation.setVisible(connecting);
    if (connecting) {
        // This runs again on each update while connecting, so a change of covert level, for
        // example, also puts the animation back to its first frame.
        _connectingAnimation.setFrame(0);
    }
    return connecting;
}

void CameraLayer::setTitleRect() {
    // The text keeps 4 pixels free at each side, and at the right the wider of the two reserves.
    // For a tile 200 wide with a PTZ icon of 16 and no note, that leaves 200 - 8 - 16 = 176; with
    // a note and a disconnected icon of 20, it leaves 200 - 8 - 22 = 170.
    const int ptzWidth = _state.ptzAvailable ? _ptzIcon.rect().width() : 0;
    // A note's lines keep clear of the corner where the disconnected icon shows.
    const int noteWidth = _state.note.isEmpty() ? 0 : _disconnectedIcon.rect().width() + 2;
    _titleDisplay.setRect(QRect(_rect.x() + 4, _rect.y() + 2,
                                _rect.width() - 8 - std::max(ptzWidth, noteWidth), _rect.height() - 4));
}

void CameraLayer::setRect(const QRect& rect) {
    foundation::MutexLock lock(_mutex);
    _rect = rect;
    setTitleRect();
    _timeDisplay.setRect(QRect(rect.x() + 4, rect.y() + 2, rect.width() - 8, rect.height() - 4));
    // Puts an icon 4 pixels in from the top right: in a tile at x 100 of width 200, an icon 16
    // wide starts at 280. Both icons and the animation share this corner. The sizes are those the
    // icons have now, so the images need to be set before the tile is placed.
    const auto corner = [&](QSize icon) {
        return QRect(rect.x() + rect.width() - 4 - icon.width(), rect.y() + 4, icon.width(), icon.height());
    };
    _ptzIcon.setRect(corner(_ptzIcon.rect().size()));
    _disconnectedIcon.setRect(corner(_disconnectedIcon.rect().size()));
    _connectingAnimation.setRect(corner(_connectingAnimation.frameSize()));
}

bool CameraLayer::setVisible(bool visible) {
    foundation::MutexLock lock(_mutex);
    // Stored under the mutex together with the displays it governs, while isVisible reads it
    // without the mutex; release here pairs with the acquire there.
    _visible.store(visible, std::memory_order_release);
    return updateDisplayVisibility();
}

bool CameraLayer::setStatus(int status) {
    foundation::MutexLock lock(_mutex);
    _state.status = status;
    // With pictureShown cleared, the next redraw fills the background over the old picture. Status
    // 2 leaves the flag alone, so a picture already there stays.
    if (status == 0 || status == 1 || status == 3) {
        _state.pictureShown = false;
    }
    return updateDisplayVisibility();
}

bool CameraLayer::setConnectionState(int state) {
    foundation::MutexLock lock(_mutex);
    _state.connectionState = state;
    return updateDisplayVisibility();
}

bool CameraLayer::setCovert(int covert) {
    foundation::MutexLock lock(_mutex);
    _state.covert = covert;
    // Going back to level 0 does not set the flag again: the tile shows its background until the
    // next picture is drawn.
    if (covert != 0) {
        _state.pictureShown = false;
    }
    return updateDisplayVisibility();
}

bool CameraLayer::setPtzAvailable(bool available) {
    foundation::MutexLock lock(_mutex);
    _state.ptzAvailable = available;
    const bool wake = updateDisplayVisibility();
    // The title's width depends on whether the PTZ icon needs room, so it is laid out again.
    setTitleRect();
    return wake;
}

void CameraLayer::setVoiceAvailable(bool available) {
    foundation::MutexLock lock(_mutex);
    _state.voiceAvailable = available;
}

void CameraLayer::setTitle(const QString& title) {
    foundation::MutexLock lock(_mutex);
    // Stored only; drawDisplays hands the text to the title display at the next redraw.
    _state.title = title;
}

void CameraLayer::setNote(const QString& note) {
    foundation::MutexLock lock(_mutex);
    _state.note = note;
    setTitleRect();
}

// Builds the time text and records the patterns and width class it was built with, which setTime
// compares later. The date goes in front only when the tile is wider than 140 pixels: at 140 the
// time stands alone, at 141 both show.
void CameraLayer::formatTime() {
    auto patterns = TimePatterns::current();
    const bool withDate = _rect.width() > 140;
    std::string pattern = withDate ? patterns->date + " " + patterns->time : patterns->time;
    foundation::formatDateTime(pattern.c_str(), _state.time, _timeBuffer);
    _timeDisplay.setText(QString::fromLocal8Bit(_timeBuffer));
    // Holding the pointer keeps these patterns alive, so newer ones cannot get the same address
    // and the pointer comparison in setTime stays reliable.
    _timePatterns = std::move(patterns);
    _timeWithDate = withDate;
}

bool CameraLayer::setTime(const foundation::DateTime& time) {
    foundation::MutexLock lock(_mutex);
    if (time.isUnset()) {
        _state.time = time;
        _timeDisplay.setText(QString());
        // Without patterns the test below succeeds for the next set time, so that one is formatted
        // even if it equals an earlier one.
        _timePatterns.reset();
    } else if (_timePatterns == nullptr || !time.equals(_state.time) ||
               _timePatterns != TimePatterns::current() || _timeWithDate != (_rect.width() > 140)) {
        // Formatted only for another second, other patterns or another width: most pictures
        // fall in the second of the one before.
        _state.time = time;
        formatTime();
    }
    return _state.covert == 1;
}

void CameraLayer::setPtzIcon(const QImage* image, Argb key) {
    foundation::MutexLock lock(_mutex);
    _ptzIcon.setImage(image, key);
}

void CameraLayer::setDisconnectedIcon(const QImage* image, Argb key) {
    foundation::MutexLock lock(_mutex);
    _disconnectedIcon.setImage(image, key);
}

void CameraLayer::setConnectingAnimation(std::shared_ptr<const ImageList> list) {
    foundation::MutexLock lock(_mutex);
    _connectingAnimation.setImageList(std::move(list));
}

// Fills the tile unless a picture is on it, which the fill would erase, or the status is above 3.
// Status 0 and 1 use colour 0; status 2 uses colour 1 when covert, else 0; status 3 uses colour 1
// when covert, else 2.
void CameraLayer::drawBackground() {
    if (_state.pictureShown || _state.status > 3) {
        return;
    }
    int colour = 0;
    if (_state.status == 2) {
        colour = _state.covert != 0 ? 1 : 0;
    } else if (_state.status == 3) {
        colour = _state.covert != 0 ? 1 : 2;
    }
    _owner.context().fillRectangle(_rect, _resources.colour(static_cast<std::uint32_t>(colour)));
}

// Chooses the title text at draw time, so the setters need only store their values. Tile index 4
// with the note "waiting" shows "5 waiting"; without a note it shows "5" at status 1 or covert
// level 2, and otherwise its title. What is drawn later lies on top where displays share the
// corner.
void CameraLayer::drawDisplays() {
    DrawingContext& context = _owner.context();
    if (!_state.note.isEmpty()) {
        _titleDisplay.setFormat(noteFormat);
        _titleDisplay.setText(QString::number(_index + 1) + QStringLiteral(" ") + _state.note);
    } else {
        _titleDisplay.setFormat(titleFormat);
        _titleDisplay.setText(_state.status == 1 || _state.covert == 2 ? QString::number(_index + 1)
                                                                       : _state.title);
    }
    _titleDisplay.draw(context);
    _timeDisplay.draw(context);
    _ptzIcon.draw(context);
    _disconnectedIcon.draw(context);
    _connectingAnimation.draw(context);
}

void CameraLayer::drawBorder() {
    DrawingContext& context = _owner.context();
    context.drawRectangle(_rect, _resources.colour(4));
    // The drag colour wins over the mark when both are set; with neither, colour 0 is drawn, which
    // also paints over an earlier highlight.
    const std::uint32_t inner = _state.dragOver ? 6 : _state.marked ? 5 : 0;
    context.drawRectangle(_rect.adjusted(1, 1, -1, -1), _resources.colour(inner));
}

void CameraLayer::redrawLocked() {
    // Tiles of different pages have the same rectangles, so a hidden tile that drew would paint
    // over the one on show.
    if (isVisible()) {
        drawBackground();
        drawDisplays();
        drawBorder();
    }
}

void CameraLayer::redraw() {
    foundation::MutexLock lock(_mutex);
    redrawLocked();
}

// Unlike redraw, this forgets the time and the picture and fills the tile with colour 0 whatever
// its status, so no old pixels remain. A hidden tile forgets them too but draws nothing.
void CameraLayer::refresh() {
    foundation::MutexLock lock(_mutex);
    _state.time = foundation::DateTime::unset();
    _timeDisplay.setText(QString());
    _timePatterns.reset();
    _state.pictureShown = false;
    if (isVisible()) {
        _owner.context().fillRectangle(_rect, _resources.colour(0));
        drawDisplays();
        drawBorder();
    }
}

bool CameraLayer::drawImage(const YuvPlanes& picture) {
    // Held from the picture to the end of the owner's redraw, so no other thread that takes this
    // lock draws in between. The redraw takes it again, so it has to be a lock its holder can
    // enter twice.
    foundation::MutexLock drawing(_owner.context().drawingLock());
    QRect area;
    {
        foundation::MutexLock lock(_mutex);
        if (!isVisible() || _state.status != 2 || _state.connectionState != kConnected ||
            _state.covert != 0) {
            return false;
        }
        // Set before the owner's redraw, whose drawBackground would otherwise fill over the new
        // picture.
        _state.pictureShown = true;
        _owner.context().drawImageData(_rect, picture, ImagePixelFormat::Yv12);
        area = _rect;
    }
    // The displays and border go over the picture through the owner, with no tile mutex held:
    // the redraw walks the other tiles at this position.
    _owner.redraw(area);
    return true;
}

// Exchanges the camera states through two copies taken first, so at no point are two tile mutexes
// held. Marking, drag highlight, note and visibility are not exchanged: they stay with the tile.
bool CameraLayer::swapWith(CameraLayer& other) {
    if (&other == this) {
        return false;
    }
    const State mine = state();
    const State theirs = other.state();
    const auto take = [](CameraLayer& tile, const State& from) {
        bool wake = tile.setStatus(from.status);
        wake |= tile.setConnectionState(from.connectionState);
        wake |= tile.setCovert(from.covert);
        wake |= tile.setPtzAvailable(from.ptzAvailable);
        tile.setVoiceAvailable(from.voiceAvailable);
        tile.setTitle(from.title);
        foundation::MutexLock lock(tile._mutex);
        // Comes after setStatus and setCovert, which can clear this flag.
        tile._state.pictureShown = from.pictureShown;
        tile._state.time = from.time;
        if (from.time.isUnset()) {
            tile._timeDisplay.setText(QString());
            tile._timePatterns.reset();
        } else {
            // Formatted anew rather than copied as text, because the two tiles may differ in width
            // and so in whether the date fits.
            tile.formatTime();
        }
        return wake;
    };
    const bool wake = take(*this, theirs);
    // The call stands first so that a true wake cannot short-circuit it and leave the swap half
    // done.
    return take(other, mine) || wake;
}

// Marking one tile unmarks the others in the ring. The nested calls pass false and so do not walk
// the ring themselves, and a tile whose flag is already as asked returns at once without drawing.
void CameraLayer::setMarked(bool marked) {
    foundation::MutexLock drawing(_owner.context().drawingLock());
    {
        foundation::MutexLock lock(_mutex);
        if (marked == _state.marked) {
            return;
        }
        _state.marked = marked;
        redrawLocked();
    }
    if (marked) {
        // Starts only after this tile's mutex is released, since each nested call takes another
        // tile's mutex. The walk ends when it is back at this tile, or at a null link.
        for (CameraLayer* tile = _next; tile != nullptr && tile != this; tile = tile->_next) {
            tile->setMarked(false);
        }
    }
}

// Works like setMarked: setting the highlight here clears it on the other tiles of the ring.
void CameraLayer::setDragOver(bool dragOver) {
    foundation::MutexLock drawing(_owner.context().drawingLock());
    {
        foundation::MutexLock lock(_mutex);
        if (dragOver == _state.dragOver) {
            return;
        }
        _state.dragOver = dragOver;
        redrawLocked();
    }
    if (dragOver) {
        for (CameraLayer* tile = _next; tile != nullptr && tile != this; tile = tile->_next) {
            tile->setDragOver(false);
        }
    }
}

// Applies the chosen resets one by one: flags 0x05, for example, set status 1 and covert level 0
// and leave the rest. Bit 0x08 has no effect here. Nothing is painted, hence the refresh that
// callers add.
bool CameraLayer::reset(int flags) {
    bool wake = false;
    if (flags & 0x01) {
        wake |= setStatus(1);
    }
    if (flags & 0x02) {
        wake |= setConnectionState(kDisconnected);
    }
    if (flags & 0x04) {
        wake |= setCovert(0);
    }
    if (flags & 0x10) {
        wake |= setPtzAvailable(false);
    }
    if (flags & 0x20) {
        setVoiceAvailable(false);
    }
    if (flags & 0x40) {
        setTitle(QString::number(_index + 1));
        setNote(QString());
    }
    return wake;
}

// ---- Screen ----

Screen::Screen(IPresenter* presenter, QSize size, const PaintableResources& resources, int cameraCount,
               int selected, int layout, int drawingMode, OsdAnimator& animator)
    : _animator(animator),
      _resources(resources),
      _context(makeDrawingContext(drawingMode, size, presenter)),
      _rect(QPoint(0, 0), size),
      _cameraCount(std::clamp(cameraCount, 0, maxCameras)),
      _selected(selected >= 0 && selected < tileCount ? selected : 0),
      _layout(layout) {
    // Comes before the tiles and the attach: if it throws, the destructor does not run, and there
    // is nothing yet to detach.
    _context->init();
    PaintableResources tileResources;
    for (std::uint32_t id = 0; id <= 6; ++id) {
        tileResources.setColour(id, resources.colour(id));
    }
    if (const QFont* font = resources.font(8)) {
        tileResources.setFont(7, *font);
    }
    const Argb key = resources.colour(7);
    // There are more tiles than cameras because the last page is filled up: 64 cameras at 7x7 need
    // two pages, 2 * 49 = 98 tiles. Tiles from 64 on get status 0 and no icons. The wake answers
    // can be dropped, as a new tile is still hidden and answers false.
    for (int i = 0; i < tileCount; ++i) {
        auto tile = std::make_unique<CameraLayer>(*this, i, tileResources, animator);
        if (i < maxCameras) {
            (void)tile->setStatus(1);
            tile->setPtzIcon(resources.image(9), key);
            tile->setDisconnectedIcon(resources.image(10), key);
            tile->setConnectingAnimation(resources.imageList(11));
        } else {
            (void)tile->setStatus(0);
        }
        _tiles[static_cast<std::size_t>(i)] = std::move(tile);
    }
    // Needs all tiles to exist; the last one, 97, links back to 0 and closes the ring that marking
    // walks.
    for (int i = 0; i < tileCount; ++i) {
        tileAt(i).setNext(&tileAt((i + 1) % tileCount));
    }
    bool wake;
    {
        foundation::MutexLock drawing(_context->drawingLock());
        // Rectangles first, then visibility, then the mark, since marking already draws the tile
        // in its place.
        layoutTiles(_layout);
        wake = updateVisibility(_layout, _selected);
        tileAt(_selected).setMarked(true);
        // The first picture of the view: every visible tile with its displays and border.
        redrawAll();
    }
    // Called after the drawing lock is released, as the animator's own mutex has to be taken
    // before that lock.
    _animator.attach(_context.get());
    _animator.startIfIdle();
    resumeAnimator(wake);
}

Screen::~Screen() {
    // Detached first, so the animator lets go of the context before it is destroyed. The tiles
    // then go while the context that they and their animations refer to still exists.
    _animator.detach(_context.get());
    for (auto& tile : _tiles) {
        tile.reset();
    }
}

QRect Screen::rect() const {
    foundation::MutexLock drawing(_context->drawingLock());
    return _rect;
}

void Screen::resumeAnimator(bool wake) {
    if (wake) {
        _animator.resumeIfSuspended();
    }
}

void Screen::redraw(const QRect& rect) {
    foundation::MutexLock drawing(_context->drawingLock());
    // Every picture walks the tiles here, so the rectangles come from the Screen's copy rather
    // than from each tile under its mutex.
    for (std::size_t i = 0; i < _tiles.size(); ++i) {
        if (_tiles[i]->isVisible() && overlaps(_tileRects[i], rect)) {
            _tiles[i]->redraw();
        }
    }
    // The tiles have just painted over the frame's edge, so the hover border has to be drawn again
    // after them.
    if (_dragHover.load()) {
        _context->drawRectangle(QRect(0, 0, _rect.width() - 1, _rect.height() - 1), _resources.colour(6));
    }
    _context->update(rect);
}

void Screen::redrawAll() {
    foundation::MutexLock drawing(_context->drawingLock());
    for (auto& tile : _tiles) {
        tile->redraw();
    }
    if (_dragHover.load()) {
        _context->drawRectangle(QRect(0, 0, _rect.width() - 1, _rect.height() - 1), _resources.colour(6));
    }
    _context->update(_rect);
}

// Places the tiles of all pages, visible or not. With layout 2 and 20 cameras the grid is 3, a
// page holds 9, and 20 / 9 rounded up gives 3 pages, so tiles 0 to 26 are placed. Tiles beyond
// that keep the rectangle they had.
void Screen::layoutTiles(int layout) {
    const int grid = gridOf(layout);
    const int perPage = grid * grid;
    const int pages = _cameraCount / perPage + (_cameraCount % perPage != 0 ? 1 : 0);
    const int width = _rect.width(), height = _rect.height();
    const int cellWidth = width / grid, cellHeight = height / grid;
    for (int i = 0; i < pages * perPage && i < tileCount; ++i) {
        // In a 3x3 grid tile 14 is number 5 on its page, so row 1, column 2.
        const int row = (i % perPage) / grid, column = (i % perPage) % grid;
        // The last column also takes the remainder, less one pixel. For width 101 and grid 3 the
        // cells are 33 wide and start at 0, 33 and 66; the last is 2 + 33 - 1 = 34 wide and ends
        // at 100.
        const int w = column == grid - 1 ? width % grid + cellWidth - 1 : cellWidth;
        const int h = row == grid - 1 ? height % grid + cellHeight - 1 : cellHeight;
        const QRect tile(column * cellWidth, row * cellHeight, w, h);
        // Has to change together with the tile's own rectangle: redraw picks tiles by this copy.
        _tileRects[static_cast<std::size_t>(i)] = tile;
        tileAt(i).setRect(tile);
    }
}

bool Screen::updateVisibility(int layout, int selected) {
    const int perPage = gridOf(layout) * gridOf(layout);
    // Integer division finds the start of the page: with 9 tiles a page and camera 14 selected,
    // first is 9 and tiles 9 to 17 show.
    const int first = selected / perPage * perPage;
    bool wake = false;
    for (int i = 0; i < tileCount; ++i) {
        wake |= tileAt(i).setVisible(i >= first && i <= first + perPage - 1);
    }
    return wake;
}

void Screen::refreshVisibleTiles() {
    // Every visible tile, the unused ones too: they must not keep another page's pixels.
    for (auto& tile : _tiles) {
        if (tile->isVisible()) {
            tile->refresh();
        }
    }
}

// The visibility test picks the right page, since tiles of other pages lie at the same place.
// Right and bottom edges are exclusive; a point on no camera, such as on an unused tile, gives -1.
int Screen::cameraAt(QPoint point) const {
    for (int i = 0; i < _cameraCount; ++i) {
        const CameraLayer& t = tile(i);
        const QRect r = t.rect();
        if (t.isVisible() && r.x() <= point.x() && point.x() < r.x() + r.width() && r.y() <= point.y() &&
            point.y() < r.y() + r.height()) {
            return i;
        }
    }
    return -1;
}

QString Screen::cameraTitle(int n) const {
    return n >= 0 && n < _cameraCount ? tile(n).state().title : QString();
}

void Screen::setCameraCount(int n) {
    if (n < 0 || n > maxCameras) {
        return;
    }
    _cameraCount = n;
    bool wake = false;
    // Tiles past the count go to status 0, which hides their displays. Tiles below it keep their
    // status, and nothing is placed or painted here.
    for (int i = n; i < tileCount; ++i) {
        wake |= tileAt(i).setStatus(0);
    }
    resumeAnimator(wake);
}

void Screen::selectCamera(int n) {
    if (n < 0 || n >= _cameraCount) {
        return;
    }
    bool wake = false;
    {
        foundation::MutexLock drawing(_context->drawingLock());
        const int perPage = gridOf(_layout) * gridOf(_layout);
        // Only a change of page needs new visibility: with 9 tiles a page, going from 4 to 8 just
        // moves the mark, while 8 to 9 turns the page and clears it for the new tiles.
        if (n / perPage != _selected / perPage) {
            wake = updateVisibility(_layout, n);
            refreshVisibleTiles();
        }
        _selected = n;
        tileAt(n).setMarked(true);
        _context->update(_rect);
    }
    resumeAnimator(wake);
}

void Screen::setLayout(int n) {
    bool wake;
    {
        foundation::MutexLock drawing(_context->drawingLock());
        // The new rectangles come before the refresh, which paints by them. The page shown is the
        // one that holds the selected camera in the new grid. An unknown layout is placed as 4x4,
        // yet _layout keeps the number given.
        layoutTiles(n);
        wake = updateVisibility(n, _selected);
        _layout = n;
        refreshVisibleTiles();
        _context->update(_rect);
    }
    resumeAnimator(wake);
}

void Screen::setDragOver(int n) {
    if (n >= 0 && n < _cameraCount) {
        foundation::MutexLock drawing(_context->drawingLock());
        tileAt(n).setDragOver(true);
        _context->update(_rect);
    }
}

void Screen::clearDragOver() {
    foundation::MutexLock drawing(_context->drawingLock());
    for (int i = 0; i < _cameraCount; ++i) {
        tileAt(i).setDragOver(false);
    }
    _context->update(_rect);
}

void Screen::setDragHover(bool hover) {
    // The exchange reads and sets in one step, so a repeated call with the same value repaints
    // nothing.
    if (_dragHover.exchange(hover) != hover) {
        redrawAll();
    }
}

// Moves the mark without changing the selected camera or the page, and accepts the unused tiles as
// well.
void Screen::markCamera(int n) {
    if (n >= 0 && n < tileCount) {
        foundation::MutexLock drawing(_context->drawingLock());
        tileAt(n).setMarked(true);
        _context->update(_rect);
    }
}

void Screen::unmarkAll() {
    foundation::MutexLock drawing(_context->drawingLock());
    for (int i = 0; i < _cameraCount; ++i) {
        tileAt(i).setMarked(false);
    }
    _context->update(_rect);
}

// The other camera setters follow this order too: change the tile, redraw it if visible, then wake
// the animator when no lock is held. The limit is maxCameras and not the camera count, so a tile
// beyond the count can be changed as well.
void Screen::setConnectionState(int state, int n) {
    if (n < 0 || n >= maxCameras) {
        return;
    }
    const bool wake = tileAt(n).setConnectionState(state);
    if (tileAt(n).isVisible()) {
        redraw(tileAt(n).rect());
    }
    resumeAnimator(wake);
}

void Screen::setCameraStatus(int status, int n) {
    if (n < 0 || n >= maxCameras) {
        return;
    }
    const bool wake = tileAt(n).setStatus(status);
    if (tileAt(n).isVisible()) {
        redraw(tileAt(n).rect());
    }
    resumeAnimator(wake);
}

void Screen::setCovert(int covert, int n) {
    if (n < 0 || n >= maxCameras) {
        return;
    }
    const bool wake = tileAt(n).setCovert(covert);
    if (tileAt(n).isVisible()) {
        redraw(tileAt(n).rect());
    }
    resumeAnimator(wake);
}

void Screen::setPtzAvailable(bool available, int n) {
    if (n < 0 || n >= maxCameras) {
        return;
    }
    const bool wake = tileAt(n).setPtzAvailable(available);
    if (tileAt(n).isVisible()) {
        redraw(tileAt(n).rect());
    }
    resumeAnimator(wake);
}

void Screen::setVoiceAvailable(bool available, int n) {
    if (n >= 0 && n < maxCameras) {
        // Needs no redraw, as nothing the tile paints depends on it.
        tileAt(n).setVoiceAvailable(available);
    }
}

void Screen::setCameraTitle(int n, const QString& text) {
    // An unchanged title costs no redraw.
    if (n < 0 || n >= maxCameras || tileAt(n).state().title == text) {
        return;
    }
    tileAt(n).setTitle(text);
    if (tileAt(n).isVisible()) {
        redraw(tileAt(n).rect());
    }
}

void Screen::setCameraNote(int n, const QString& text) {
    if (n < 0 || n >= maxCameras || tileAt(n).state().note == text) {
        return;
    }
    tileAt(n).setNote(text);
    if (tileAt(n).isVisible()) {
        redraw(tileAt(n).rect());
    }
}

void Screen::setCameraTime(const foundation::DateTime& time, int n) {
    if (n < 0 || n >= maxCameras) {
        return;
    }
    CameraLayer& t = tileAt(n);
    // At level 0 the next picture redraws the time; at level 2 it is not shown.
    if (t.setTime(time) && t.isVisible()) {
        redraw(t.rect());
    }
}

void Screen::drawCameraImage(int n, const YuvPlanes& picture) {
    if (n >= 0 && n < maxCameras) {
        // The answer is not needed: a tile that is hidden, covert or not connected simply drops
        // the picture.
        tileAt(n).drawImage(picture);
    }
}

void Screen::resetCameras(int flags) {
    bool wake = false;
    {
        foundation::MutexLock drawing(_context->drawingLock());
        // The lock spans all tiles and one update follows for the whole frame. Even flags 0 have
        // an effect, since refresh drops the time and picture of every tile.
        for (auto& tile : _tiles) {
            wake |= tile->reset(flags);
            tile->refresh();
        }
        _context->update(_rect);
    }
    resumeAnimator(wake);
}

void Screen::resetCamera(int flags, int n) {
    if (n < 0 || n >= maxCameras) {
        return;
    }
    bool wake;
    {
        foundation::MutexLock drawing(_context->drawingLock());
        wake = tileAt(n).reset(flags);
        tileAt(n).refresh();
        _context->update(tileAt(n).rect());
    }
    resumeAnimator(wake);
}

void Screen::resize(QSize size, IPresenter* presenter) {
    foundation::MutexLock drawing(_context->drawingLock());
    // A null presenter alone does not mean nothing to do, and neither does an equal size: a new
    // presenter at the same size goes through the full path.
    if (size == _rect.size() && presenter == nullptr) {
        return;
    }
    // The frame first: a size it cannot have leaves the screen as it was.
    _context->resize(size, presenter);
    _rect = QRect(QPoint(0, 0), size);
    layoutTiles(_layout);
    // Hidden tiles are refreshed too, so that none still counts on a picture drawn into the frame
    // at its old size. Visibility does not change here, so there is no wake flag to pass on.
    for (auto& tile : _tiles) {
        tile->refresh();
    }
    if (_dragHover.load()) {
        _context->drawRectangle(QRect(0, 0, _rect.width() - 1, _rect.height() - 1), _resources.colour(6));
    }
    _context->update(_rect);
}

void Screen::swapCameras(int a, int b) {
    if (a < 0 || b < 0 || a >= _cameraCount || b >= _cameraCount) {
        return;
    }
    bool wake;
    {
        foundation::MutexLock drawing(_context->drawingLock());
        wake = tileAt(a).swapWith(tileAt(b));
        tileAt(a).refresh();
        tileAt(b).refresh();
        // The union is the bounding rectangle, so for tiles in opposite corners it covers
        // everything between them as well.
        _context->update(tileAt(a).rect() | tileAt(b).rect());
    }
    resumeAnimator(wake);
}

}  // namespace screen
