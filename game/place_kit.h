// What the places share: a menu's keys as data, goods looked up by the answer, paying for them,
// and the menus that are texts rather than screen files.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "door/game_door.h"
#include "game/game.h"

namespace dankmire {

// One key of a place's menu and what it does there.
template <typename Action>
struct KeyAction {
  std::string_view key;
  Action action;
};

// The action of the first key the answer matches, in the list's order; `otherwise` for an
// answer that matches none, since menus never reject a key.
template <typename Action, std::size_t N>
Action ChooseAction(const Game& game, const KeyAction<Action> (&keys)[N], Action otherwise) {
  for (const KeyAction<Action>& k : keys) {
    if (game.Answered(k.key)) return k.action;
  }
  return otherwise;
}

// The entry whose `key` is the answer exactly as typed, or `fallback`.
template <typename Item, std::size_t N>
const Item& ItemFor(std::string_view answer, const Item (&items)[N], const Item& fallback) {
  for (const Item& item : items) {
    if (item.key == answer) return item;
  }
  return fallback;
}

// Takes the price when the player holds at least that much; otherwise nothing changes, so
// Money below zero never buys.
inline bool TryPay(PlayerState& player, int price) {
  if (player.Money < price) return false;
  AddTo(player.Money, -price);
  return true;
}

// A menu drawn from texts on a cleared screen, run together without line ends.
inline void ShowTextMenu(GameDoor& door, std::span<const std::string_view> texts) {
  door.DoorCls();
  door.DoorColor(Colour::kBrightWhite, Colour::kBlack, Blink::kOff);
  for (std::string_view text : texts) door.DoorPrint(text, LineEnd::kNone);
}

}  // namespace dankmire
