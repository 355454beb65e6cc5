/*
 * Measures, places, draws and searches a tree of widgets. A Frame owns its children, and each
 * child points back at it, which IsLive follows upwards. Sizes come from the bottom up through
 * Measure and places from the top down through Layout, which measures the children itself. Drawing
 * and hit tests then use the areas that Layout left, so it has to run before them.
 */
#include "tui/Widget.h"

#include <algorithm>

namespace tui {

bool Widget::IsLive() const {
    // A widget keeps its own flags when a parent is hidden or disabled; the walk up is what makes
    // it not live.
    for (const Widget* p = this; p != nullptr; p = p->p_Parent) {
        if (!p->bl_Enabled || !p->bl_Visible) {
            return false;
        }
    }
    return true;
}

Size Widget::Measure() {
    if (obj_Request.w > 0 && obj_Request.h > 0) {
        return obj_Request;  // the natural size may cost a pass over a long text
    }
    Size obj_Natural = NaturalSize();
    // Each axis stands alone: a request of 20 x 0 with a natural size of 12 x 3 gives 20 x 3.
    return {obj_Request.w > 0 ? obj_Request.w : obj_Natural.w,
            obj_Request.h > 0 ? obj_Request.h : obj_Natural.h};
}

void Widget::CollectFocusCandidates(std::vector<Widget*>& sli_Out) {
    if (CanFocus()) {
        sli_Out.push_back(this);
    }
}

Widget* Widget::HitTest(int x, int y) {
    return bl_Visible && obj_Area.Contains(x, y) ? this : nullptr;
}

Widget* Frame::AddChild(std::unique_ptr<Widget> p_Child) {
    ORV_LOOP_THREAD_ONLY();
    p_Child->p_Parent = this;
    sli_Children.push_back(std::move(p_Child));
    // The widget itself does not move when the vector grows, so the pointer holds as long as the
    // frame owns the child.
    return sli_Children.back().get();
}

// Sums along the packing direction and takes the largest across it. Side by side, 10 x 1 and 6 x 3
// with gap 2, padding 1 and border 1 give 10 + 6 + 2 + 2 + 2 = 22 by 3 + 2 + 2 = 7.
Size Frame::NaturalSize() {
    bool bl_Horizontal = e_Pack == Pack::Horizontal;
    int i_Along = 0;
    int i_Across = 0;
    int i_Count = 0;
    for (auto& p_Child : sli_Children) {
        if (!p_Child->IsVisible()) {
            continue;
        }
        Size s = p_Child->Measure();
        i_Along += bl_Horizontal ? s.w : s.h;
        i_Across = std::max(i_Across, bl_Horizontal ? s.h : s.w);
        ++i_Count;
    }
    if (i_Count > 1) {
        i_Along += (i_Count - 1) * (bl_Horizontal ? i_GapX : i_GapY);
    }
    int i_W = (bl_Horizontal ? i_Along : i_Across) + 2 * i_PadX + 2 * BorderWidth();
    int i_H = (bl_Horizontal ? i_Across : i_Along) + 2 * i_PadY + 2 * BorderWidth();
    return {i_W, i_H};
}

Size Frame::Measure() {
    Size obj_Natural = NaturalSize();
    Size obj_Req = RequestedSize();
    // A frame treats its request as a minimum, where Widget::Measure lets it replace the natural
    // size.
    return {std::max(obj_Req.w, obj_Natural.w), std::max(obj_Req.h, obj_Natural.h)};
}

Rect Frame::InnerArea() const {
    int b = BorderWidth();
    return {obj_Area.x + b + i_PadX, obj_Area.y + b + i_PadY,
            std::max(0, obj_Area.w - 2 * (b + i_PadX)), std::max(0, obj_Area.h - 2 * (b + i_PadY))};
}

void Frame::Layout(const Rect& obj_Rect) {
    obj_Area = obj_Rect;
    Rect obj_Inner = InnerArea();
    bool bl_Horizontal = e_Pack == Pack::Horizontal;
    int i_Gap = bl_Horizontal ? i_GapX : i_GapY;

    std::vector<Widget*> sli_Shown;
    std::vector<Size> sli_Sizes;
    int i_Used = 0;
    int i_Stretchy = 0;
    for (auto& p_Child : sli_Children) {
        if (!p_Child->IsVisible()) {
            continue;
        }
        sli_Shown.push_back(p_Child.get());
        sli_Sizes.push_back(p_Child->Measure());
        i_Used += bl_Horizontal ? sli_Sizes.back().w : sli_Sizes.back().h;
        i_Stretchy += p_Child->IsFixed() ? 0 : 1;
    }
    if (sli_Shown.size() > 1) {
        i_Used += static_cast<int>(sli_Shown.size() - 1) * i_Gap;
    }
    int i_Space = bl_Horizontal ? obj_Inner.w : obj_Inner.h;
    // With too little room nothing shrinks: children are given their measured sizes and
    // DrawChildren clips them.
    int i_Extra = std::max(0, i_Space - i_Used);
    int i_Pos = 0;
    // Stretchy children take up all of i_Extra, so alignment matters only without them.
    if (i_Stretchy == 0 && e_Align != Align::Start) {
        i_Pos = e_Align == Align::Center ? i_Extra / 2 : i_Extra;
    }
    int i_StretchLeft = i_Stretchy;
    for (size_t k = 0; k < sli_Shown.size(); ++k) {
        Widget* p_Child = sli_Shown[k];
        Size s = sli_Sizes[k];
        int i_Along = bl_Horizontal ? s.w : s.h;
        int i_Across = bl_Horizontal ? s.h : s.w;
        if (!p_Child->IsFixed()) {
            // Dividing what is left by the children left loses nothing to rounding: 10 among 3
            // gives 3, 3 and 4.
            int i_Share = i_StretchLeft > 0 ? i_Extra / i_StretchLeft : 0;
            i_Extra -= i_Share;
            --i_StretchLeft;
            i_Along += i_Share;
            // A stretchy child also fills the frame across; a fixed one keeps its measured size.
            i_Across = std::max(i_Across, bl_Horizontal ? obj_Inner.h : obj_Inner.w);
        }
        Rect r = bl_Horizontal ? Rect{obj_Inner.x + i_Pos, obj_Inner.y, i_Along, i_Across}
                               : Rect{obj_Inner.x, obj_Inner.y + i_Pos, i_Across, i_Along};
        p_Child->Layout(r);
        i_Pos += i_Along + i_Gap;
    }
}

void Frame::DrawChildren(Canvas& obj_Canvas, const Palette& obj_Palette) {
    Rect obj_Saved = obj_Canvas.Clip();
    // Children stay inside the border, even where the frame got less room than they ask.
    Rect obj_Inside = obj_Saved.Intersect(obj_Area.Inset(BorderWidth(), BorderWidth()));
    for (auto& p_Child : sli_Children) {
        if (!p_Child->IsVisible()) {
            continue;
        }
        obj_Canvas.SetClip(obj_Inside.Intersect(p_Child->Area()));
        p_Child->Draw(obj_Canvas, obj_Palette);
    }
    obj_Canvas.SetClip(obj_Saved);
}

void Frame::Draw(Canvas& obj_Canvas, const Palette& obj_Palette) {
    if (bl_Border) {
        obj_Canvas.Box(obj_Area, obj_Palette.border);
    }
    DrawChildren(obj_Canvas, obj_Palette);
}

void Frame::CollectFocusCandidates(std::vector<Widget*>& sli_Out) {
    for (auto& p_Child : sli_Children) {
        p_Child->CollectFocusCandidates(sli_Out);
    }
}

Widget* Frame::HitTest(int x, int y) {
    if (!IsVisible() || !obj_Area.Contains(x, y)) {
        return nullptr;
    }
    // Later children are drawn last, so they win where children overlap.
    for (auto it = sli_Children.rbegin(); it != sli_Children.rend(); ++it) {
        if (Widget* p_Hit = (*it)->HitTest(x, y)) {
            return p_Hit;
        }
    }
    // A point on the border, the padding or a gap belongs to the frame itself.
    return this;
}

}  // namespace tui
