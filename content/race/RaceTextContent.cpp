#include "race/RaceTextContent.h"

namespace content {

namespace {

// "\xf6" "rt": a hex escape runs on over following hex digits, so the
// literal is split after it. A display label stays short: its box holds
// about a dozen letters of the engine font; a message stays well below the
// 67 characters of a car's message field with its number in it.
constexpr RaceText kRaceTexts[] = {
    // Before the time difference of a split ("%s %.2f %s").
    {125, "Zwischenzeit", "Split"},
    // The boost refill has ended.
    {206, "Boost aufgeladen", "Boost recharged"},
    // Before the time a checkpoint adds ("%s +%.2f %s").
    {529, "Zeitbonus", "Time bonus"},
    // Out of the race for a reason without a text of its own.
    {533, "Aus dem Rennen", "Out of the race"},
    // The results' gap column of a car that is out.
    {534, "Aus", "Out"},
    // Out reason 3: the engine gave up.
    {537, "Motorschaden", "Engine failure"},
    // Out reason 2: knocked out as the last car.
    {539, "Ausgeschieden", "Knocked out"},
    // Out reason 1: the checkpoint time ran out.
    {541, "Zeit abgelaufen", "Time's up"},
    {542, "Runde", "Lap"},
    {544, "Checkpoint", "Checkpoint"},
    {545, "Platz", "Position"},
    {546, "Zeit", "Time"},
    {547, "Beste Runde", "Best lap"},
    {548, "Letzte Runde", "Last lap"},
    {549, "Rundenzeit", "Lap time"},
    // Above the digital speed; the speed option switches between km/h and
    // mph while this text follows only the language, so it names no unit.
    {552, "Tempo", "Speed"},
    // Out reason 4: wrecked in a crash.
    {569, "Zu viel Schaden", "Too much damage"},
    {570, "Schaden", "Damage"},
    {571, "Treffer", "Hits"},
    // Metres to the nearest opponent.
    {572, "Abstand", "Distance"},
    // The fox hunt is decided: for a hunter, then for the fox.
    {573, "Fuchs gestellt!", "Fox caught!"},
    {574, "Erwischt!", "You got caught!"},
    // The mission's goals can no longer be met.
    {575, "Mission gescheitert", "Mission failed"},
    {576, "Tore", "Gates"},
    {577, "Wegpunkte", "Waypoints"},
    // Out reason 6: stopped by the player.
    {578, "Angehalten", "Stopped"},
    // Out reason 5: burnt out.
    {579, ("Wagen zerst\xf6" "rt"), "Car destroyed"},
    // The dwell notices: the fox, a hunter, a course running and done, others.
    {580, "Halte durch!", "Hold on!"},
    {581, "Schnapp ihn!", "Catch him!"},
    {582, "Warten ...", "Wait ..."},
    {583, "Weiter!", "Go!"},
    {584, "Anhalten!", "Stop!"},
    // While the car stands in the gate box.
    {586, "Im Zielfeld anhalten", "Stop in the target zone"},
    // The speed-trap panel: up to three lines.
    {587, "Radarfalle\r\nVollgas\r\n", "Speed trap\r\nFull throttle\r\n"},
    // Per cent of the track driven.
    {588, "Strecke", "Track"},
    // The best lap's label when it is the track record.
    {967, "Rekordrunde", "Record lap"},
    // The unit after a checkpoint's or split's time.
    {1074, "Sek.", "sec"},
};

}  // namespace

std::span<const RaceText> RaceTexts() { return kRaceTexts; }

int RaceTextRows() {
  int rows = 0;
  for (const RaceText& t : kRaceTexts) rows = t.Id + 1 > rows ? t.Id + 1 : rows;
  return rows;
}

}  // namespace content
