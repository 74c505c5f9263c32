# prh demo: the bundled session through prh node --decode.
$PRH demo
