# The bundled session answered by the emulated node, every telegram decoded.
$PRH node --decode "$SESSION"
