; GERMAN.CMD - deutsche Texte der ZORVA-Beispielinstallation
;
; Befehle der Hauptauswahl.  Ihre Tasten ? ! * + liegen fest; der Text
; folgt der Taste in der Eingabezeile.
HELP Hilfe
BYE Abmelden
OTHER Andere Sprache
SECTION Datenbanken
;
; Befehle, deren erster Buchstabe ihre Taste ist.  Die vier Buchstaben
; muessen verschieden sein und duerfen nicht X, B, Y oder Z lauten:
; diese waehlen das Protokoll eines Downloads.
DOWNLOAD Herunterladen
PREV Vorige
NEXT Naechste
QUIT Ende
;
; Meldungen
AARRGGHH Leider ist etwas schiefgegangen. Bitte sagen Sie dem Sysop Bescheid.
ENDITEM *** Ende des Textes ***
GAMEOVER Ihre Zeit fuer diesen Anruf ist abgelaufen. Danke fuer Ihren Besuch!
GOODBYE Danke fuer Ihren Anruf bei ZORVA. Auf Wiedersehen!
INVALID Bitte geben Sie nur ein einzelnes Wort ohne Leerzeichen ein.
NOTFOUND Leider wurde nichts gefunden.
OOPS Hoppla - diese Nummer gibt es nicht.
SLEEP Zu lange keine Eingabe; die Sitzung wurde beendet.
TIMELEFT Minuten verbleiben
WHAT Suchbegriff
WAIT Einen Moment bitte...
ANYKEY Bitte eine Taste druecken...
NOTHERE Diese Datenbank kann zur Zeit leider nicht geoeffnet werden.
;
; Der Hilfetext des Befehls ?
HELPFILE HILFE.TXT
;
; Zwoelf Monatsnamen zu je drei Buchstaben, Januar zuerst
MONTH JanFebMrzAprMaiJunJulAugSepOktNovDez
;
; Die Datenbanken: ein Verzeichnis (unterhalb dieses), dann die Beschreibung.
; Die Texte selbst und ihre Stichwoerter sind englisch.
BASE DB\RADIO Amateurfunk und Modems (englisch)
BASE DB\GARDEN Gartenarbeit: Gemuese, Kraeuter, Zimmerpflanzen (englisch)
BASE DB\SKY Astronomie fuer Beobachter im eigenen Garten (englisch)
