"""python -m zeb: the zeb program, as the console command zeb runs it."""

from ._program import main

main()
